#pragma once

#include "analysis/raster.h"
#include "analysis/recipe/cell_rule.h"
#include "analysis/threshold/threshold.h"

#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Ui { class ThresholdPanel; }
class HistogramPlot;

// The Threshold panel: the histogram of the opened picture at its own depth
// with the level marked, bright or dark cells, the intensity or, on a colour
// picture, a stain, the method (Automatic or a named one) and factor of the
// automatic level, the level, automatic or chosen with the slider, and the
// micrograph recipe around the cell diameter (off unless asked for). Under
// the recipe or a stain the histogram and level are those of the prepared
// samples, once the window has them. It only holds the choice; the window
// previews and counts with it.
class ThresholdPanel : public QWidget {
    Q_OBJECT
public:
    explicit ThresholdPanel(QWidget* parent = nullptr);
    ~ThresholdPanel() override;

    // The picture whose levels are offered. Every setting stays as it was; a
    // chosen level is kept within the picture's range.
    void setSamples(std::shared_ptr<const isletrix::Raster> samples);
    // The samples prepared under the recipe or stain and their automatic
    // level, as the preview made them: shown while either is on.
    void showPrepared(std::shared_ptr<const isletrix::PreparedMicrograph> prepared, std::uint32_t level);

    // The rule as chosen: with a level only when it is not automatic, a
    // recipe only when the cell diameter is on, and a stain only on a colour
    // picture.
    isletrix::ThresholdRule rule() const;
    // Shows a rule's settings (the level within the picture's range),
    // without announcing a change.
    void setRule(const isletrix::ThresholdRule& rule);
    // The level in force: the chosen one or the picture's automatic one.
    std::uint32_t level() const;
    // Fills the diameter boxes, as Estimate does: the typical diameter
    // and the range.
    void setDiameter(isletrix::DiameterRange diameter);

    // The recipe's settings, whether it is on or not, for keeping them
    // between starts; setting them announces no change.
    bool recipeOn() const;
    isletrix::MicrographRecipe recipe() const;
    void setRecipe(const isletrix::MicrographRecipe& recipe, bool on);

signals:
    // The rule or the level changed (also while the slider is dragged).
    void changed();
    // Estimate was clicked: the window estimates and calls setDiameter.
    void estimateRequested();

private:
    // No picture known to be grey.
    bool colourPicture() const;
    std::optional<isletrix::Stain> stain() const;
    // The stain box and what a stain rules out or widens: the intensity box
    // and the level's range.
    void showStainChoice();
    void takeHistogram();
    void showLevel();
    void showStepSizes();
    void emitChanged();
    // A setting other than the level changed.
    void settingsChanged();

    Ui::ThresholdPanel* ui;
    HistogramPlot* plot_;
    std::shared_ptr<const isletrix::Raster> samples_;
    std::shared_ptr<const isletrix::PreparedMicrograph> prepared_;
    std::uint32_t preparedLevel_ = 0;
    std::vector<std::uint64_t> histogram_;
    // What the histogram shown was taken of.
    std::shared_ptr<const isletrix::Raster> histogramOf_;
    isletrix::Intensity histogramIntensity_ = isletrix::Intensity::Luma;
    std::uint32_t automaticLevel_ = 0;
    bool updating_ = false;       // widgets set by the panel itself, not the user
    bool diameterChosen_ = false; // set by the user or Estimate
};
