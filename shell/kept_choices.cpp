/*
 * Carries a user's choices to and from QSettings, as text, numbers and booleans under fixed keys.
 * Reading starts from a default KeptChoices and lets a stored value replace a default only where
 * it can be understood. The key strings are spelled out separately for reading and writing, and
 * stepText and stepFrom mirror each other, so a change on one side needs the same change on the
 * other.
 */
#include "kept_choices.h"

#include <QSettings>

#include <string>

using isletrix::StepSize;

namespace {

// Sizes are stored as the command line writes them: "auto", "off" or pixels.
QString stepText(const StepSize& step)
{
    switch (step.mode) {
    case StepSize::Mode::Off:
        return QStringLiteral("off");
    case StepSize::Mode::Given:
        return QString::number(step.value);
    // A mode other than Off and Given is stored as "auto".
    default:
        return QStringLiteral("auto");
    }
}

StepSize stepFrom(const QVariant& value)
{
    const QString text = value.toString();
    if (text == QLatin1String("off"))
        return StepSize::off();
    // "auto" needs no case of its own: it is not a number, so it ends as the default StepSize,
    // like a missing, zero or negative size. "12" gives 12 pixels, "0" the default.
    bool number = false;
    const double pixels = text.toDouble(&number);
    return number && pixels > 0 ? StepSize::given(pixels) : StepSize{};
}

} // namespace

KeptChoices readKeptChoices(const QSettings& settings)
{
    KeptChoices choices;
    const std::string method = settings.value(QStringLiteral("threshold/method")).toString().toStdString();
    // A name that is not recognised gives an empty optional, so the default already in choices
    // stays.
    choices.method = isletrix::thresholdMethodNamed(method).value_or(choices.method);
    choices.recipeOn = settings.value(QStringLiteral("recipe/on"), false).toBool();
    bool fromRead = false;
    bool toRead = false;
    const double from = settings.value(QStringLiteral("recipe/diameterFrom")).toDouble(&fromRead);
    const double to = settings.value(QStringLiteral("recipe/diameterTo")).toDouble(&toRead);
    // The ends count only as a pair, since a missing key leaves its flag false. 10 to 10 is
    // accepted; 0.5 to 20 and 30 to 20 leave the diameter unset.
    if (fromRead && toRead && from >= 1 && to >= from)
        choices.recipe.diameter = isletrix::DiameterRange{from, to};
    choices.recipe.background = stepFrom(settings.value(QStringLiteral("recipe/background")));
    choices.recipe.smoothing = stepFrom(settings.value(QStringLiteral("recipe/smoothing")));
    choices.recipe.fillHoles = settings.value(QStringLiteral("recipe/fillHoles"), true).toBool();
    const std::string seeds = settings.value(QStringLiteral("suggestions/seeds")).toString().toStdString();
    choices.seeds = isletrix::splitSeedsNamed(seeds).value_or(choices.seeds);
    return choices;
}

void writeKeptChoices(QSettings& settings, const KeptChoices& choices)
{
    settings.setValue(QStringLiteral("threshold/method"), QString::fromLatin1(isletrix::thresholdMethodName(choices.method)));
    settings.setValue(QStringLiteral("recipe/on"), choices.recipeOn);
    if (choices.recipe.diameter) {
        settings.setValue(QStringLiteral("recipe/diameterFrom"), choices.recipe.diameter->smallest);
        settings.setValue(QStringLiteral("recipe/diameterTo"), choices.recipe.diameter->largest);
    } else {
        // Without this, a range stored earlier would be read back at the next start although the
        // user has none now.
        settings.remove(QStringLiteral("recipe/diameterFrom"));
        settings.remove(QStringLiteral("recipe/diameterTo"));
    }
    settings.setValue(QStringLiteral("recipe/background"), stepText(choices.recipe.background));
    settings.setValue(QStringLiteral("recipe/smoothing"), stepText(choices.recipe.smoothing));
    settings.setValue(QStringLiteral("recipe/fillHoles"), choices.recipe.fillHoles);
    settings.setValue(QStringLiteral("suggestions/seeds"), QString::fromLatin1(isletrix::splitSeedsName(choices.seeds)));
}
