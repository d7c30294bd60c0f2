#pragma once

#include <optional>

namespace isletrix {

// The typical cell's diameter in pixels, as a range: cells narrower than
// `smallest` are specks, wider than `largest` are giants.
struct DiameterRange {
    double smallest = 0;
    double largest = 0;
    friend bool operator==(const DiameterRange&, const DiameterRange&) = default;
};

// A preparing step's size: taken from the cell diameter, off, or given.
struct StepSize {
    enum class Mode { FromDiameter, Off, Given };
    Mode mode = Mode::FromDiameter;
    double value = 0; // pixels, for Given
    friend bool operator==(const StepSize&, const StepSize&) = default;

    static StepSize off() { return {Mode::Off, 0}; }
    static StepSize given(double pixels) { return {Mode::Given, pixels}; }
};

// How a raw micrograph is turned into cells around one number, the cell
// diameter: the uneven background removed (rolling ball of a radius a few
// cells wide), smoothed (a Gaussian a fraction of a cell wide), the level
// chosen on that with the brightest specks unable to drag it, holes in
// cells filled, and objects outside the size range left out of the count.
struct MicrographRecipe {
    std::optional<DiameterRange> diameter; // none: estimated on each picture
    StepSize background;                   // rolling-ball radius
    StepSize smoothing;                    // Gaussian sigma
    bool fillHoles = true;
    friend bool operator==(const MicrographRecipe&, const MicrographRecipe&) = default;
};

} // namespace isletrix
