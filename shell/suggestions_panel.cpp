/*
 * Shows the choice of seeds, the smallest cell diameter and a line of state text, with buttons for
 * three actions supplied by the caller. A user's edit leaves as seedsChanged() or
 * smallestCellChanged(), after which seeds() and smallestCell() give the new values. The setters
 * write the same widgets behind a QSignalBlocker, so values put in by the program do not come back
 * as requests. allowIntensity() may also move the choice of seeds, quietly.
 */
#include "suggestions_panel.h"

#include <QAction>
#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

SuggestionsPanel::SuggestionsPanel(QAction* keepAll, QAction* dropAll, QAction* finish, QWidget* parent)
    : QWidget(parent)
    , automatic_(new QRadioButton(tr("Automatic")))
    , shape_(new QRadioButton(tr("Shape")))
    , intensity_(new QRadioButton(tr("Intensity")))
    , smallest_(new QDoubleSpinBox)
    , state_(new QLabel)
{
    automatic_->setObjectName(QStringLiteral("AutomaticSeedsRadio"));
    // Rich text: Qt wraps it rather than show one line across the screen.
    automatic_->setToolTip(tr("<p>Seeds chosen for each group of touching cells, as isletrix-count --split "
                              "does: on the intensity where the cells are smooth and brightest in their middle, "
                              "on the shape where they are textured. Intensity needs a cell diameter: without "
                              "one, seeds on the shape.</p>"));
    // Ticked before the group's signal is connected, so the default announces nothing.
    automatic_->setChecked(true);
    shape_->setObjectName(QStringLiteral("ShapeSeedsRadio"));
    shape_->setToolTip(tr("<p>Seeds in the middle of round shapes: cells are parted where their outline "
                          "narrows, as isletrix-count --split shape does.</p>"));
    intensity_->setObjectName(QStringLiteral("IntensitySeedsRadio"));
    // Exclusive within the panel, not with other radio buttons around it.
    auto* seeds = new QButtonGroup(this);
    // Membership also gives setSeeds() and allowIntensity() the group to silence, through
    // automatic_->group().
    for (QRadioButton* choice : {automatic_, shape_, intensity_})
        seeds->addButton(choice);
    allowIntensity(false);
    smallest_->setObjectName(QStringLiteral("SmallestCellSpin"));
    // Values set later are clamped and rounded to fit: 1.5 shows as 2.0 and 12.34 as 12.3.
    smallest_->setRange(2.0, 100000.0);
    smallest_->setDecimals(1);
    smallest_->setSuffix(tr(" px"));
    // Proposing again on every keystroke would stall a big picture.
    smallest_->setKeyboardTracking(false);
    state_->setObjectName(QStringLiteral("SuggestionsState"));
    state_->setWordWrap(true);

    auto* seedsRow = new QHBoxLayout;
    for (QRadioButton* choice : {automatic_, shape_, intensity_})
        seedsRow->addWidget(choice);
    seedsRow->addStretch();
    auto* form = new QFormLayout;
    form->addRow(tr("Seeds:"), seedsRow);
    form->addRow(tr("Smallest cell diameter:"), smallest_);
    auto* buttons = new QHBoxLayout;
    for (QAction* action : {keepAll, dropAll, finish}) {
        auto* button = new QToolButton;
        // The button takes its text and enabled state from the action and triggers it; the panel
        // does not own the action.
        button->setDefaultAction(action);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    // The widgets above have no parent yet: joining their layouts to this one makes them children
    // of the panel, deleted with it.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(state_);
    layout->addLayout(buttons);
    layout->addStretch();

    connect(smallest_, &QDoubleSpinBox::valueChanged, this, &SuggestionsPanel::smallestCellChanged);
    // One signal per change (the group unchecks the one before); a click on
    // the seeds already chosen proposes nothing again.
    connect(seeds, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool checked) {
        if (checked)
            emit seedsChanged();
    });
}

isletrix::SplitSeeds SuggestionsPanel::seeds() const
{
    if (shape_->isChecked())
        return isletrix::SplitSeeds::Shape;
    // setSeeds() can tick Intensity while it is disabled. It then counts as Auto here, and as
    // Intensity once allowIntensity(true) enables it.
    if (intensity_->isEnabled() && intensity_->isChecked())
        return isletrix::SplitSeeds::Intensity;
    return isletrix::SplitSeeds::Auto;
}

void SuggestionsPanel::setSeeds(isletrix::SplitSeeds seeds)
{
    // Blocking the group holds back its own signals only; the group still unticks the other
    // buttons. Any value but Shape and Intensity ticks Automatic.
    const QSignalBlocker quiet(automatic_->group());
    (seeds == isletrix::SplitSeeds::Shape ? shape_ : seeds == isletrix::SplitSeeds::Intensity ? intensity_ : automatic_)
        ->setChecked(true);
}

void SuggestionsPanel::allowIntensity(bool allowed)
{
    intensity_->setEnabled(allowed);
    intensity_->setToolTip(allowed ? tr("<p>Seeds at the brightest middle of each nucleus, in the brightness the "
                                        "recipe makes ready: nuclei overlapping without a neck are parted too, as "
                                        "isletrix-count --split intensity does.</p>")
                                   : tr("<p>Needs a cell diameter: intensity seeds on the brightness the recipe "
                                        "makes ready. Turn on Cell diameter under Picture &gt; Threshold.</p>"));
    // Disabling a ticked button leaves it ticked, so the choice has to be moved as well.
    if (!allowed && intensity_->isChecked()) {
        // Not the user's choice: nothing to propose again for.
        const QSignalBlocker quiet(automatic_->group());
        automatic_->setChecked(true);
    }
}

double SuggestionsPanel::smallestCell() const
{
    return smallest_->value();
}

void SuggestionsPanel::showSmallestCell(double diameter)
{
    // valueChanged fires for setValue() too, and is wired straight to smallestCellChanged().
    const QSignalBlocker quiet(smallest_);
    smallest_->setValue(diameter);
}

void SuggestionsPanel::showState(const QString& text)
{
    state_->setText(text);
}

QString SuggestionsPanel::stateText() const
{
    return state_->text();
}
