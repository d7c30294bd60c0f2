#pragma once

#include "analysis/raster.h"
#include "analysis/threshold/threshold.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

namespace Ui { class ThresholdPanel; }
class HistogramPlot;

// The Threshold panel: the histogram of the opened picture at its own depth
// with the level marked, bright or dark cells, the intensity, and the level,
// automatic (Otsu's) or chosen with the slider. It only holds the choice;
// the window previews and counts with it.
class ThresholdPanel : public QWidget {
    Q_OBJECT
public:
    explicit ThresholdPanel(QWidget* parent = nullptr);
    ~ThresholdPanel() override;

    // The picture whose levels are offered. Tone, intensity and whether the
    // level is automatic stay as they were; a chosen level is kept within
    // the picture's range.
    void setSamples(std::shared_ptr<const isletrix::Raster> samples);

    // The rule as chosen: with a level only when it is not automatic.
    isletrix::ThresholdRule rule() const;
    // The level in force: the chosen one or the picture's automatic one.
    std::uint32_t level() const;

signals:
    // The rule or the level changed (also while the slider is dragged).
    void changed();

private:
    void takeHistogram();
    void showLevel();
    void emitChanged();

    Ui::ThresholdPanel* ui;
    HistogramPlot* plot_;
    std::shared_ptr<const isletrix::Raster> samples_;
    std::vector<std::uint64_t> histogram_;
    std::uint32_t automaticLevel_ = 0;
    bool updating_ = false; // widgets set by the panel itself, not the user
};
