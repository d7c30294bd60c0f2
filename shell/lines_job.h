#pragma once

#include "editing/live_count.h"
#include "editing/prepared_store.h"

#include "analysis/picture.h"
#include "analysis/raster.h"
#include "analysis/threshold/threshold.h"

#include <cstdint>
#include <memory>
#include <optional>

// What a job on the open picture's lines takes off the interface thread: the
// picture counted before the lines (or what makes it) and the steps that
// made the lines, with the versions they stand for.
struct LinesJobInput {
    // The picture counted before the lines; none: made from the samples
    // (under a recipe, prepared through the store).
    std::shared_ptr<const isletrix::CountBase> base;
    std::shared_ptr<const isletrix::Raster> samples;
    std::optional<isletrix::ThresholdRule> threshold;
    std::shared_ptr<isletrix::PreparedStore> store;
    // The steps that made the lines from blank ones.
    isletrix::LinesSteps steps;
    std::uint64_t linesVersion = 0;
    std::uint64_t baseVersion = 0;
};

// What such a job hands back besides its answer: the base it used (to keep)
// and the versions, for the caller to compare with what it shows now.
struct LinesJobResult {
    std::shared_ptr<const isletrix::CountBase> base;
    std::uint64_t linesVersion = 0;
    std::uint64_t baseVersion = 0;

    // Takes the input's versions and base, making the base when it is not
    // there yet (on the job's thread).
    void takeBase(const LinesJobInput& input)
    {
        base = input.base;
        if (!base)
            base = std::make_shared<const isletrix::CountBase>(
                isletrix::makeCountBase(input.samples, input.threshold, input.store.get()));
        linesVersion = input.linesVersion;
        baseVersion = input.baseVersion;
    }
};
