#pragma once

#include "analysis/recipe/recipe_settings.h"
#include "analysis/split/count_split.h"
#include "analysis/threshold/threshold_methods.h"

class QSettings;

// What a user sets up once for their kind of micrograph, kept between
// starts: the threshold method, the recipe (on or off, with its sizes) and
// the seeds the suggested lines part cells at.
struct KeptChoices {
    isletrix::ThresholdMethod method = isletrix::ThresholdMethod::Auto;
    bool recipeOn = false;
    isletrix::MicrographRecipe recipe;
    isletrix::SplitSeeds seeds = isletrix::SplitSeeds::Auto;
    friend bool operator==(const KeptChoices&, const KeptChoices&) = default;
};

// What the settings hold; each value missing or unreadable is the default
// (the recipe's diameter none).
KeptChoices readKeptChoices(const QSettings& settings);
void writeKeptChoices(QSettings& settings, const KeptChoices& choices);
