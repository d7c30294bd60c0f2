#include "threshold_panel.h"

#include "histogram_plot.h"
#include "ui_threshold_panel.h"

#include <algorithm>

using isletrix::CellTone;
using isletrix::Intensity;

namespace {

// The order of the intensity box's entries.
constexpr Intensity Intensities[] = {Intensity::Luma, Intensity::Red, Intensity::Green, Intensity::Blue};

} // namespace

ThresholdPanel::ThresholdPanel(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::ThresholdPanel)
{
    ui->setupUi(this);
    plot_ = new HistogramPlot(*ui->HistogramView);

    connect(ui->BrightCells, &QRadioButton::toggled, this, &ThresholdPanel::emitChanged);
    connect(ui->IntensityBox, &QComboBox::currentIndexChanged, this, [this] {
        takeHistogram();
        emitChanged();
    });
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
        updating_ = true;
        ui->LevelSlider->setValue(value);
        updating_ = false;
        showLevel();
        emitChanged();
    });
}

ThresholdPanel::~ThresholdPanel()
{
    delete ui;
}

void ThresholdPanel::setSamples(std::shared_ptr<const isletrix::Raster> samples)
{
    samples_ = std::move(samples);
    const int top = samples_ ? int(samples_->maxSample()) : 0;
    updating_ = true;
    ui->LevelSlider->setRange(0, top);
    ui->LevelSpin->setRange(0, top);
    // On a grey picture every intensity reads the grey sample.
    ui->IntensityBox->setEnabled(samples_ && samples_->kind == isletrix::SampleKind::Rgb);
    updating_ = false;
    takeHistogram();
}

isletrix::ThresholdRule ThresholdPanel::rule() const
{
    isletrix::ThresholdRule rule;
    rule.cells = ui->BrightCells->isChecked() ? CellTone::Bright : CellTone::Dark;
    rule.intensity = Intensities[std::clamp(ui->IntensityBox->currentIndex(), 0, 3)];
    if (!ui->AutomaticLevel->isChecked())
        rule.level = std::uint32_t(ui->LevelSpin->value());
    return rule;
}

std::uint32_t ThresholdPanel::level() const
{
    return ui->AutomaticLevel->isChecked() ? automaticLevel_ : std::uint32_t(ui->LevelSpin->value());
}

void ThresholdPanel::takeHistogram()
{
    if (!samples_)
        return;
    histogram_ = isletrix::intensityHistogram(*samples_, rule().intensity);
    automaticLevel_ = isletrix::otsuLevel(histogram_);
    plot_->setHistogram(histogram_);
    showLevel();
}

void ThresholdPanel::showLevel()
{
    const bool automatic = ui->AutomaticLevel->isChecked();
    const std::uint32_t shown = level();
    updating_ = true;
    ui->LevelSlider->setEnabled(!automatic);
    ui->LevelSpin->setEnabled(!automatic);
    if (automatic) {
        ui->LevelSlider->setValue(int(shown));
        ui->LevelSpin->setValue(int(shown));
    }
    updating_ = false;
    plot_->setLevel(shown);
    const int top = ui->LevelSpin->maximum();
    ui->LevelInfo->setText(
        (ui->BrightCells->isChecked() ? tr("Cells: above %1 (of 0 to %2)") : tr("Cells: %1 or below (of 0 to %2)"))
            .arg(shown)
            .arg(top)
        + (automatic ? tr("; Otsu's level") : QString()));
}

void ThresholdPanel::emitChanged()
{
    if (updating_)
        return;
    showLevel();
    emit changed();
}
