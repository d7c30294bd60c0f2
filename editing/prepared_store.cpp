#include "editing/prepared_store.h"

#include "analysis/split/count_split.h"

namespace isletrix {

namespace {

// Whether samples prepared under `a` serve `b`. The level, method and factor
// only pick the level on the prepared samples (a stain's amount, or the
// recipe's), and holes are filled after it; but with no diameter given, the one estimated on the picture (and the
// preparing sizes drawn from it) may follow them.
bool samePreparing(const ThresholdRule& a, const ThresholdRule& b)
{
    if (a.cells != b.cells || a.stain != b.stain || bool(a.recipe) != bool(b.recipe))
        return false;
    // Under a stain the channel is not read.
    if (!a.stain && a.intensity != b.intensity)
        return false;
    if (!a.recipe)
        return a.stain.has_value();
    const MicrographRecipe& x = *a.recipe;
    const MicrographRecipe& y = *b.recipe;
    if (x.diameter != y.diameter || x.background != y.background || x.smoothing != y.smoothing)
        return false;
    return x.diameter || (a.level == b.level && a.method == b.method && a.factor == b.factor);
}

} // namespace

std::shared_ptr<const PreparedMicrograph> PreparedStore::reuse(const std::shared_ptr<const Raster>& samples,
                                                               const ThresholdRule& rule) const
{
    if (!kept_ || samples_.lock() != samples || !samePreparing(rule_, rule))
        return nullptr;
    if (rule_ == rule)
        return kept_;
    auto prepared = std::make_shared<PreparedMicrograph>(*kept_);
    prepared->rule.level = rule.level;
    prepared->rule.method = rule.method;
    prepared->rule.factor = rule.factor;
    if (prepared->sizes)
        prepared->sizes->fillHoles = rule.recipe->fillHoles;
    return prepared;
}

std::shared_ptr<const PreparedMicrograph> PreparedStore::prepared(const std::shared_ptr<const Raster>& samples,
                                                                  const ThresholdRule& rule)
{
    {
        std::lock_guard lock(mutex_);
        if (auto found = reuse(samples, rule))
            return found;
    }
    std::lock_guard preparing(preparing_);
    {
        // Made meanwhile by the one this caller waited for.
        std::lock_guard lock(mutex_);
        if (auto found = reuse(samples, rule))
            return found;
    }
    auto made = std::make_shared<const PreparedMicrograph>(prepareMicrograph(samples, rule));
    std::lock_guard lock(mutex_);
    samples_ = samples;
    rule_ = rule;
    kept_ = made;
    return made;
}

bool PreparedStore::holds(const std::shared_ptr<const Raster>& samples, const ThresholdRule& rule) const
{
    std::lock_guard lock(mutex_);
    return reuse(samples, rule) != nullptr;
}

bool PreparedStore::KeptBrightness::serves(const std::shared_ptr<const Raster>& s, const ThresholdRule& rule,
                                           const CellSizes& sizes) const
{
    return plane && samples.lock() == s && cells == rule.cells && intensity == rule.intensity && stain == rule.stain
           && diameter == sizes.diameter;
}

std::shared_ptr<const SplitBrightness> PreparedStore::splitBrightness(const std::shared_ptr<const Raster>& samples,
                                                                      const ThresholdRule& rule,
                                                                      const CellSizes& sizes)
{
    {
        std::lock_guard lock(mutex_);
        if (brightness_.serves(samples, rule, sizes))
            return brightness_.plane;
    }
    // Made unlocked: two blurs of the picture, and only the suggestions'
    // job asks, one request at a time.
    auto made = std::make_shared<const SplitBrightness>(*samples, rule, sizes);
    std::lock_guard lock(mutex_);
    brightness_ = {samples, rule.cells, rule.intensity, rule.stain, sizes.diameter, made};
    return made;
}

bool PreparedStore::holdsSplitBrightness(const std::shared_ptr<const Raster>& samples, const ThresholdRule& rule,
                                         const CellSizes& sizes) const
{
    std::lock_guard lock(mutex_);
    return brightness_.serves(samples, rule, sizes);
}

std::shared_ptr<const IntensityPlane> PreparedStore::intensity(const std::shared_ptr<const Raster>& samples,
                                                               const ThresholdRule& rule)
{
    {
        std::lock_guard lock(mutex_);
        if (intensity_.serves(samples, rule))
            return intensity_.plane;
    }
    std::lock_guard measuring(measuring_);
    {
        std::lock_guard lock(mutex_);
        if (intensity_.serves(samples, rule))
            return intensity_.plane;
    }
    const ReadSamples read = stainSeparated(samples, rule);
    auto made = std::make_shared<const IntensityPlane>(intensityPlane(*read.samples, read.rule.intensity));
    std::lock_guard lock(mutex_);
    intensity_ = {samples, rule.intensity, rule.stain, made};
    return made;
}

void PreparedStore::clear()
{
    std::lock_guard lock(mutex_);
    samples_.reset();
    kept_.reset();
    brightness_ = {};
    intensity_ = {};
}

} // namespace isletrix
