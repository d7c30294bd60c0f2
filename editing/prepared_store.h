#pragma once

#include "analysis/measure/intensity_plane.h"
#include "analysis/raster.h"
#include "analysis/recipe/cell_rule.h"
#include "analysis/split/count_split.h"
#include "analysis/threshold/threshold.h"

#include <memory>
#include <mutex>

namespace isletrix {

// Whether a rule's level is chosen on samples made ready first: under a
// recipe, or on a stain's amount.
inline bool preparedFirst(const ThresholdRule& rule)
{
    return rule.recipe || rule.stain;
}

// The open picture's micrograph made ready for its level under a recipe or
// a stain, kept so that preparing (stain separation, background and
// smoothing, slow next to a threshold) is done once per picture and
// preparing settings: moving the level, or changing the method, factor or
// hole filling, reuses it. Shared by the jobs that run off the interface
// thread.
class PreparedStore {
public:
    // Prepared for these samples and this rule (preparedFirst): the
    // kept one with the rule's level, method, factor and hole filling, or a
    // new one that replaces it. A caller arriving while another prepares
    // the same waits for it rather than preparing twice.
    std::shared_ptr<const PreparedMicrograph> prepared(const std::shared_ptr<const Raster>& samples,
                                                       const ThresholdRule& rule);
    // Whether prepared() would answer at once.
    bool holds(const std::shared_ptr<const Raster>& samples, const ThresholdRule& rule) const;

    // What a split on intensity seeds on (splitBrightness), kept too: it
    // follows only the samples, the rule's tone, channel and stain and the
    // diameter, so a level moved or proposals asked again reuse it.
    std::shared_ptr<const SplitBrightness> splitBrightness(const std::shared_ptr<const Raster>& samples,
                                                           const ThresholdRule& rule, const CellSizes& sizes);
    // Whether splitBrightness() would answer at once.
    bool holdsSplitBrightness(const std::shared_ptr<const Raster>& samples, const ThresholdRule& rule,
                              const CellSizes& sizes) const;
    // The intensity a threshold's cells are measured on (its stain's
    // amount, or its channel), kept too: it follows only the samples, the
    // channel and the stain. A caller arriving while another makes the same
    // waits for it.
    std::shared_ptr<const IntensityPlane> intensity(const std::shared_ptr<const Raster>& samples,
                                                    const ThresholdRule& rule);
    void clear();

private:
    std::shared_ptr<const PreparedMicrograph> reuse(const std::shared_ptr<const Raster>& samples,
                                                    const ThresholdRule& rule) const;

    mutable std::mutex mutex_;  // guards what is kept, held briefly
    std::mutex preparing_;      // one preparation at a time
    std::weak_ptr<const Raster> samples_;
    ThresholdRule rule_;
    std::shared_ptr<const PreparedMicrograph> kept_;

    struct KeptBrightness {
        std::weak_ptr<const Raster> samples;
        CellTone cells = CellTone::Bright;
        Intensity intensity = Intensity::Luma;
        std::optional<Stain> stain;
        DiameterRange diameter;
        std::shared_ptr<const SplitBrightness> plane;
        bool serves(const std::shared_ptr<const Raster>& s, const ThresholdRule& rule, const CellSizes& sizes) const;
    };
    KeptBrightness brightness_;

    std::mutex measuring_; // one intensity made at a time
    struct KeptIntensity {
        std::weak_ptr<const Raster> samples;
        Intensity intensity = Intensity::Luma;
        std::optional<Stain> stain;
        std::shared_ptr<const IntensityPlane> plane;
        bool serves(const std::shared_ptr<const Raster>& s, const ThresholdRule& rule) const
        {
            return plane && samples.lock() == s && intensity == rule.intensity && stain == rule.stain;
        }
    };
    KeptIntensity intensity_;
};

} // namespace isletrix
