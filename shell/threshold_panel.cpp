/*
 * Edits the settings a ThresholdRule is made of, and shows the histogram and level they lead to.
 * setSamples() brings the picture and, under a recipe or stain, showPrepared() the prepared
 * samples; rule() and level() read the boxes back. A user's edit of a setting runs through
 * settingsChanged(), which refreshes the derived sizes, then the histogram and automatic level,
 * and then emits changed(). Since widgets signal for the program's changes too, updating_ is
 * raised around those; helpers that may run inside another guarded update put back the value they
 * found.
 */
#include "threshold_panel.h"

#include "histogram_plot.h"
#include "ui_threshold_panel.h"

#include <algorithm>
#include <utility>

using isletrix::CellTone;
using isletrix::Intensity;
using isletrix::StepSize;

namespace {

// The order of the intensity box's entries.
constexpr Intensity Intensities[] = {Intensity::Luma, Intensity::Red, Intensity::Green, Intensity::Blue};

// The stain box's entries after None.
constexpr isletrix::Stain Stains[] = {isletrix::Stain::Hematoxylin, isletrix::Stain::Eosin, isletrix::Stain::Dab};

// The method box: Automatic, then the named methods.
isletrix::ThresholdMethod methodAt(int entry)
{
    // Entry 0 is Automatic, so entry 3 is the method at index 2. Index -1, a box with nothing
    // selected, and entries past the end read as Automatic too.
    const auto& named = isletrix::thresholdMethods();
    if (entry < 1 || std::size_t(entry) > std::size(named))
        return isletrix::ThresholdMethod::Auto;
    return *(std::begin(named) + (entry - 1));
}

int methodEntry(isletrix::ThresholdMethod method)
{
    const auto& named = isletrix::thresholdMethods();
    const auto found = std::find(std::begin(named), std::end(named), method);
    // The inverse of methodAt(): index 2 gives entry 3, and a method not in the list shows as
    // Automatic.
    return found == std::end(named) ? 0 : int(found - std::begin(named)) + 1;
}

// The entries of the background and smoothing boxes.
enum StepEntry { FromDiameter, Off, Given };

StepSize stepSize(int entry, double value)
{
    switch (entry) {
    case Off:
        return StepSize::off();
    case Given:
        return StepSize::given(value);
    default:
        return {};
    }
}

int stepEntry(const StepSize& size)
{
    switch (size.mode) {
    case StepSize::Mode::Off:
        return Off;
    case StepSize::Mode::Given:
        return Given;
    default:
        return FromDiameter;
    }
}

// As image analysts know them from ImageJ; the command line's lower-case
// names otherwise.
QString methodName(isletrix::ThresholdMethod method)
{
    using M = isletrix::ThresholdMethod;
    switch (method) {
    case M::Auto: return QStringLiteral("Automatic");
    case M::Otsu: return QStringLiteral("Otsu");
    case M::Li: return QStringLiteral("Li");
    case M::Triangle: return QStringLiteral("Triangle");
    case M::IsoData: return QStringLiteral("IsoData");
    case M::Mean: return QStringLiteral("Mean");
    case M::Minimum: return QStringLiteral("Minimum");
    case M::Yen: return QStringLiteral("Yen");
    case M::Huang: return QStringLiteral("Huang");
    case M::Intermodes: return QStringLiteral("Intermodes");
    case M::Moments: return QStringLiteral("Moments");
    case M::Percentile: return QStringLiteral("Percentile");
    case M::MaxEntropy: return QStringLiteral("MaxEntropy");
    case M::RenyiEntropy: return QStringLiteral("RenyiEntropy");
    case M::Shanbhag: return QStringLiteral("Shanbhag");
    case M::MinError: return QStringLiteral("MinError");
    }
    return QString::fromLatin1(isletrix::thresholdMethodName(method));
}

} // namespace

ThresholdPanel::ThresholdPanel(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::ThresholdPanel)
{
    ui->setupUi(this);
    plot_ = new HistogramPlot(*ui->HistogramView);
    ui->MethodBox->addItem(methodName(isletrix::ThresholdMethod::Auto));
    ui->MethodBox->setItemData(0,
                               tr("<p>Otsu's level; with a cell diameter the recipe's own: the triangle method "
                                  "(Otsu's under a stain), then each object thresholded again in its "
                                  "surroundings.</p>"),
                               Qt::ToolTipRole);
    // Added in the list's own order, which methodAt() and methodEntry() count by.
    for (const isletrix::ThresholdMethod method : isletrix::thresholdMethods())
        ui->MethodBox->addItem(methodName(method));
    ui->EstimateDiameter->setEnabled(false);
    showStepSizes();

    connect(ui->BrightCells, &QRadioButton::toggled, this, &ThresholdPanel::settingsChanged);
    connect(ui->IntensityBox, &QComboBox::currentIndexChanged, this, &ThresholdPanel::settingsChanged);
    connect(ui->StainBox, &QComboBox::currentIndexChanged, this, [this] {
        if (updating_)
            return;
        // The stain's amount is high where the cells are.
        if (stain()) {
            // Guarded, so that a stain chosen over dark cells is announced once, not once for the
            // tone and once for the stain.
            updating_ = true;
            ui->BrightCells->setChecked(true);
            updating_ = false;
        }
        // The level's range has to fit the new choice before settingsChanged() works out a level
        // and shows it.
        showStainChoice();
        settingsChanged();
    });
    connect(ui->MethodBox, &QComboBox::currentIndexChanged, this, &ThresholdPanel::settingsChanged);
    connect(ui->FactorSpin, &QDoubleSpinBox::valueChanged, this, &ThresholdPanel::settingsChanged);
    // Unticking starts the manual level from the automatic one, which showLevel() had left in the
    // spin box.
    connect(ui->AutomaticLevel, &QCheckBox::toggled, this, [this] {
        showLevel();
        emitChanged();
    });
    connect(ui->LevelSlider, &QSlider::valueChanged, this, [this](int value) {
        if (updating_)
            return;
        ui->LevelSpin->setValue(value);
    });
    connect(ui->LevelSpin, &QSpinBox::valueChanged, this, [this](int value) {
        if (updating_)
            return;
        // The slider may span less than the spin box. With a slider ending at 3000, typing 5000
        // stops it at 3000; unguarded, its handler would write 3000 back over the 5000.
        updating_ = true;
        ui->LevelSlider->setValue(value);
        updating_ = false;
        showLevel();
        emitChanged();
    });

    // The request goes out before settingsChanged(), so a slot connected directly can fill in a
    // diameter before the default one is announced.
    connect(ui->DiameterGroup, &QGroupBox::toggled, this, [this](bool on) {
        // Turned on with a diameter nobody chose: the picture's own first.
        if (on && !updating_ && !diameterChosen_ && samples_)
            emit estimateRequested();
        settingsChanged();
    });
    connect(ui->EstimateDiameter, &QPushButton::clicked, this, &ThresholdPanel::estimateRequested);
    // One typical diameter is what a biologist knows: the range follows it.
    connect(ui->Diameter, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        if (updating_)
            return;
        // From here on, turning the group on no longer asks for an estimate.
        diameterChosen_ = true;
        const isletrix::DiameterRange range = isletrix::diameterAround(value, stain().has_value());
        // Without the guard each end would announce a change while the other still held its old
        // value.
        updating_ = true;
        ui->DiameterMax->setValue(range.largest);
        ui->DiameterMin->setValue(range.smallest);
        updating_ = false;
        settingsChanged();
    });
    // The range stays a range: the other end follows.
    connect(ui->DiameterMin, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        if (updating_)
            return;
        diameterChosen_ = true;
        // Raising the smallest to 30 over a largest of 20 lifts the largest to 30; the typical
        // diameter stays as it was.
        if (ui->DiameterMax->value() < value) {
            updating_ = true;
            ui->DiameterMax->setValue(value);
            updating_ = false;
        }
        settingsChanged();
    });
    connect(ui->DiameterMax, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        if (updating_)
            return;
        diameterChosen_ = true;
        if (ui->DiameterMin->value() > value) {
            updating_ = true;
            ui->DiameterMin->setValue(value);
            updating_ = false;
        }
        settingsChanged();
    });
    // Choosing Given starts from the size already in the box, which showStepSizes() filled while
    // the size followed the diameter.
    for (QComboBox* mode : {ui->BackgroundMode, ui->SmoothingMode})
        connect(mode, &QComboBox::currentIndexChanged, this, &ThresholdPanel::settingsChanged);
    for (QDoubleSpinBox* size : {ui->BackgroundRadius, ui->SmoothingSigma})
        connect(size, &QDoubleSpinBox::valueChanged, this, [this] {
            if (!updating_)
                settingsChanged();
        });
    connect(ui->FillHoles, &QCheckBox::toggled, this, &ThresholdPanel::settingsChanged);
}

ThresholdPanel::~ThresholdPanel()
{
    // Frees only the struct of pointers; the widgets are children of the panel and go with it.
    delete ui;
}

void ThresholdPanel::setSamples(std::shared_ptr<const isletrix::Raster> samples)
{
    // Dropped before takeHistogram(), which would otherwise prefer the old picture's prepared
    // samples while a recipe or stain is on.
    if (samples != samples_)
        prepared_.reset(); // prepared from another picture
    samples_ = std::move(samples);
    ui->EstimateDiameter->setEnabled(samples_ != nullptr);
    showStainChoice();
    takeHistogram();
}

void ThresholdPanel::showPrepared(std::shared_ptr<const isletrix::PreparedMicrograph> prepared, std::uint32_t level)
{
    // Kept even if the recipe and stain are off by now: takeHistogram() reads it only while one is
    // on.
    prepared_ = std::move(prepared);
    preparedLevel_ = level;
    takeHistogram();
}

bool ThresholdPanel::recipeOn() const
{
    return ui->DiameterGroup->isChecked();
}

bool ThresholdPanel::colourPicture() const
{
    return !samples_ || samples_->kind == isletrix::SampleKind::Rgb;
}

std::optional<isletrix::Stain> ThresholdPanel::stain() const
{
    // A grey picture has no colours to separate: the choice waits for a
    // colour one.
    const int entry = ui->StainBox->currentIndex();
    // Entry 0 is None, so entry 1 is Stains[0].
    if (!colourPicture() || entry < 1 || std::size_t(entry) > std::size(Stains))
        return std::nullopt;
    return Stains[entry - 1];
}

void ThresholdPanel::showStainChoice()
{
    const bool updating = std::exchange(updating_, true);
    ui->StainBox->setEnabled(colourPicture());
    // On a grey picture every intensity reads the grey sample; a stain
    // reads all three colours.
    ui->IntensityBox->setEnabled(colourPicture() && !stain());
    // Any level in the spin box (a stain's amount is 16 bits deep); the
    // slider spans the histogram shown.
    const int top = stain() ? (1 << isletrix::StainBits) - 1 : samples_ ? int(samples_->maxSample()) : 0;
    // setRange() clamps a level above the new top. With 16 stain bits the top is 65535, and
    // without a picture or stain 0.
    ui->LevelSpin->setRange(0, top);
    ui->LevelSlider->setValue(ui->LevelSpin->value());
    updating_ = updating;
}

isletrix::MicrographRecipe ThresholdPanel::recipe() const
{
    isletrix::MicrographRecipe recipe;
    // Filled in whether or not the group is on: showStepSizes() dereferences it.
    recipe.diameter = isletrix::DiameterRange{ui->DiameterMin->value(), ui->DiameterMax->value()};
    recipe.background = stepSize(ui->BackgroundMode->currentIndex(), ui->BackgroundRadius->value());
    recipe.smoothing = stepSize(ui->SmoothingMode->currentIndex(), ui->SmoothingSigma->value());
    recipe.fillHoles = ui->FillHoles->isChecked();
    return recipe;
}

isletrix::ThresholdRule ThresholdPanel::rule() const
{
    isletrix::ThresholdRule rule;
    rule.cells = ui->BrightCells->isChecked() ? CellTone::Bright : CellTone::Dark;
    // A box with nothing selected, index -1, reads as the first entry, Luma.
    rule.intensity = Intensities[std::clamp(ui->IntensityBox->currentIndex(), 0, 3)];
    // A rule without a level means the automatic one, found by the method and factor below.
    if (!ui->AutomaticLevel->isChecked())
        rule.level = std::uint32_t(ui->LevelSpin->value());
    rule.method = methodAt(ui->MethodBox->currentIndex());
    rule.factor = ui->FactorSpin->value();
    if (recipeOn())
        rule.recipe = recipe();
    rule.stain = stain();
    return rule;
}

void ThresholdPanel::setRule(const isletrix::ThresholdRule& rule)
{
    // Raised until every box is set, so no change is announced from half-set boxes. changed() is
    // not emitted afterwards either.
    updating_ = true;
    (rule.cells == CellTone::Bright ? ui->BrightCells : ui->DarkCells)->setChecked(true);
    const auto intensity = std::find(std::begin(Intensities), std::end(Intensities), rule.intensity);
    ui->IntensityBox->setCurrentIndex(int(intensity - std::begin(Intensities)));
    ui->StainBox->setCurrentIndex(
        rule.stain ? int(std::find(std::begin(Stains), std::end(Stains), *rule.stain) - std::begin(Stains)) + 1 : 0);
    // After the stain and before the level, as the stain decides how far the spin box reaches.
    showStainChoice();
    ui->MethodBox->setCurrentIndex(methodEntry(rule.method));
    ui->FactorSpin->setValue(rule.factor);
    ui->AutomaticLevel->setChecked(!rule.level);
    if (rule.level) {
        // Compared unsigned, before the cast: a level too large for int becomes the maximum, not a
        // negative number.
        ui->LevelSpin->setValue(int(std::min<std::uint32_t>(*rule.level, std::uint32_t(ui->LevelSpin->maximum()))));
        // The spin box's handler returns early under the guard, so the slider is moved here.
        ui->LevelSlider->setValue(ui->LevelSpin->value());
    }
    if (rule.recipe)
        setRecipe(*rule.recipe, true);
    else
        ui->DiameterGroup->setChecked(false);
    updating_ = false;
    showStepSizes();
    takeHistogram();
}

void ThresholdPanel::setRecipe(const isletrix::MicrographRecipe& recipe, bool on)
{
    const bool updating = std::exchange(updating_, true);
    ui->DiameterGroup->setChecked(on);
    if (recipe.diameter) {
        // The typical diameter is taken as half the largest: a largest of 40 shows 20. The guard
        // holds back its handler, which would put a range of its own in place of the recipe's.
        ui->Diameter->setValue(recipe.diameter->largest / 2);
        ui->DiameterMin->setValue(recipe.diameter->smallest);
        ui->DiameterMax->setValue(recipe.diameter->largest);
        diameterChosen_ = true;
    }
    ui->BackgroundMode->setCurrentIndex(stepEntry(recipe.background));
    if (recipe.background.mode == StepSize::Mode::Given)
        ui->BackgroundRadius->setValue(recipe.background.value);
    ui->SmoothingMode->setCurrentIndex(stepEntry(recipe.smoothing));
    if (recipe.smoothing.mode == StepSize::Mode::Given)
        ui->SmoothingSigma->setValue(recipe.smoothing.value);
    ui->FillHoles->setChecked(recipe.fillHoles);
    // Put back, not cleared: setRule() calls this with its own guard up.
    updating_ = updating;
    showStepSizes();
    takeHistogram();
}

void ThresholdPanel::setDiameter(isletrix::DiameterRange diameter)
{
    updating_ = true;
    // Ends given the wrong way round become one size: smallest 30 and largest 20 show as 30 to 30,
    // typical 15.
    ui->Diameter->setValue(std::max(diameter.largest, diameter.smallest) / 2);
    ui->DiameterMin->setValue(diameter.smallest);
    ui->DiameterMax->setValue(std::max(diameter.largest, diameter.smallest));
    // Lowered first, because settingsChanged() does nothing under the guard. Unlike setRule() and
    // setRecipe(), this method announces a change.
    updating_ = false;
    diameterChosen_ = true;
    settingsChanged();
}

std::uint32_t ThresholdPanel::level() const
{
    return ui->AutomaticLevel->isChecked() ? automaticLevel_ : std::uint32_t(ui->LevelSpin->value());
}

void ThresholdPanel::takeHistogram()
{
    // Under the recipe or a stain the level is chosen on the prepared
    // samples, which are grey (under the recipe bright where the cells are).
    const bool preparing = recipeOn() || stain();
    const bool prepared = preparing && prepared_;
    const std::shared_ptr<const isletrix::Raster>& source = prepared ? prepared_->samples : samples_;
    // With nothing to read, the plot and level stay as they were.
    if (!source)
        return;
    const Intensity intensity = prepared ? Intensity::Luma : rule().intensity;
    // Compared by pointer, so changing only the method or factor reuses the histogram.
    if (source != histogramOf_ || intensity != histogramIntensity_) {
        histogram_ = isletrix::intensityHistogram(*source, intensity);
        histogramOf_ = source;
        histogramIntensity_ = intensity;
        const LevelSpan span = shownLevels(histogram_, source->bits);
        plot_->setHistogram(histogram_, span.first, span.last);
        // A new range can move the slider, and its handler would then overwrite the level in the
        // spin box.
        const bool updating = std::exchange(updating_, true);
        ui->LevelSlider->setRange(int(span.first), int(span.last));
        updating_ = updating;
    }
    // While samples are still being prepared neither branch runs: the last automatic level stays
    // until showPrepared() brings the new one.
    if (prepared) {
        automaticLevel_ = preparedLevel_;
    } else if (!preparing) {
        isletrix::ThresholdRule automatic = rule();
        // A manual level is left out, so the automatic one is ready the moment the box is ticked
        // again. samples_ is not null here: it is the source checked above.
        automatic.level.reset();
        automaticLevel_ = isletrix::thresholdLevel(*samples_, automatic);
    }
    showLevel();
}

void ThresholdPanel::showLevel()
{
    const bool automatic = ui->AutomaticLevel->isChecked();
    const std::uint32_t shown = level();
    const bool updating = std::exchange(updating_, true);
    ui->LevelSlider->setEnabled(!automatic);
    ui->LevelSpin->setEnabled(!automatic);
    if (automatic) {
        ui->LevelSlider->setValue(int(shown));
        ui->LevelSpin->setValue(int(shown));
    }
    updating_ = updating;
    plot_->setLevel(shown);
    const int top = ui->LevelSpin->maximum();
    // The prepared samples are bright where the cells are, whatever the tone.
    const bool above = ui->BrightCells->isChecked() || recipeOn();
    // Automatic is the recipe's own level under it, and Otsu's without.
    const isletrix::ThresholdRule chosen = rule();
    const bool recipeLevel = chosen.method == isletrix::ThresholdMethod::Auto && chosen.recipe;
    const isletrix::ThresholdMethod method =
        chosen.method == isletrix::ThresholdMethod::Auto ? isletrix::ThresholdMethod::Otsu : chosen.method;
    ui->AutomaticLevel->setText(recipeLevel ? tr("Automatic level (the recipe's)")
                                            : tr("Automatic level (%1)").arg(methodName(method)));
    // Otsu at factor 1 reads "Otsu's level", and at 1.5 "Otsu level × 1.50". A manual level gets
    // no source.
    QString source;
    if (automatic) {
        const QString times = chosen.factor == 1 ? QString() : tr(" × %1").arg(chosen.factor, 0, 'f', 2);
        if (recipeLevel)
            source = tr("; the recipe's level%1").arg(times);
        else if (method == isletrix::ThresholdMethod::Otsu && chosen.factor == 1)
            source = tr("; Otsu's level");
        else
            source = tr("; %1 level%2").arg(methodName(method), times);
    }
    ui->LevelInfo->setToolTip(recipeLevel ? tr("<p>The recipe's level: %1 on the prepared samples, then each "
                                               "object thresholded again in its own surroundings.</p>")
                                                .arg(chosen.stain ? tr("Otsu's") : tr("the triangle method's"))
                                          : QString());
    // The source is joined on after arg() has run, so it is not searched for place markers. Bright
    // cells at 120 of 255 read "Cells: above 120 (of 0 to 255)".
    ui->LevelInfo->setText((above ? tr("Cells: above %1 (of 0 to %2)") : tr("Cells: %1 or below (of 0 to %2)"))
                               .arg(shown)
                               .arg(top)
                           + source);
}

void ThresholdPanel::showStepSizes()
{
    // What "From diameter" comes to, shown in the box it would take.
    const isletrix::MicrographRecipe chosen = recipe();
    const isletrix::CellSizes sizes = isletrix::resolveSizes(chosen, *chosen.diameter, false);
    // The handlers of these boxes lead to settingsChanged(), which calls this method again; the
    // guard breaks the circle.
    const bool updating = std::exchange(updating_, true);
    // Only Given lets the user edit the size. Under Off the box keeps its last number.
    const bool backgroundGiven = ui->BackgroundMode->currentIndex() == Given;
    ui->BackgroundRadius->setEnabled(backgroundGiven);
    if (ui->BackgroundMode->currentIndex() == FromDiameter)
        ui->BackgroundRadius->setValue(sizes.backgroundRadius);
    const bool smoothingGiven = ui->SmoothingMode->currentIndex() == Given;
    ui->SmoothingSigma->setEnabled(smoothingGiven);
    if (ui->SmoothingMode->currentIndex() == FromDiameter)
        ui->SmoothingSigma->setValue(sizes.smoothingSigma);
    updating_ = updating;
}

void ThresholdPanel::emitChanged()
{
    if (updating_)
        return;
    showLevel();
    emit changed();
}

void ThresholdPanel::settingsChanged()
{
    if (updating_)
        return;
    showStepSizes();
    // Run before the signal, so that a slot calling level() gets the automatic level of the new
    // settings where it is worked out here.
    takeHistogram();
    emitChanged();
}
