/*
 * Copies pictures and rasters into numpy arrays with the interpreter lock released, except samples
 * deeper than 8 bits, which are handed over in their own memory.
 */
#include "numpy_out.h"

namespace isletrix::python {

py::array rgbArray(const Picture& picture)
{
    py::array_t<std::uint8_t> rgb({py::ssize_t(picture.height()), py::ssize_t(picture.width()), py::ssize_t(3)});
    std::uint8_t* out = rgb.mutable_data();
    const Color* pixels = picture.data();
    {
        // The array is made and its pointer taken before the lock goes; the loop touches plain
        // memory only.
        py::gil_scoped_release released;
        for (std::size_t i = 0; i < picture.area(); ++i) {
            out[3 * i] = redOf(pixels[i]);
            out[3 * i + 1] = greenOf(pixels[i]);
            out[3 * i + 2] = blueOf(pixels[i]);
        }
    }
    return rgb;
}

py::array rasterArray(Raster&& raster)
{
    std::vector<py::ssize_t> shape{py::ssize_t(raster.height), py::ssize_t(raster.width)};
    if (raster.kind == SampleKind::Rgb)
        shape.push_back(3);
    // Samples are stored 16 bits wide at any depth, so a deep raster's vector moves into the array
    // whole, while shallower ones are narrowed sample by sample.
    if (raster.bits > 8) {
        auto samples = std::make_shared<BigVector<std::uint16_t>>(std::move(raster.samples));
        return arrayOver<std::uint16_t>(std::move(samples), std::move(shape));
    }
    py::array_t<std::uint8_t> narrow(shape);
    std::uint8_t* out = narrow.mutable_data();
    {
        py::gil_scoped_release released;
        for (std::size_t i = 0; i < raster.samples.size(); ++i)
            out[i] = std::uint8_t(raster.samples[i]);
    }
    return narrow;
}

} // namespace isletrix::python
