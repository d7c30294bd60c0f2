"""Two threads counting two big arrays at once each get their own right
result: the core keeps no state between calls, and releases the GIL."""

import numpy

import isletrix
from conftest import at_once, blobs


def test_two_threads_on_two_big_arrays():
    images = [numpy.tile(blobs((512, 512), 150, 14, seed), (4, 4)) for seed in (1, 2)]
    images[1] = (images[1] * 255).astype(numpy.uint8)[:, ::-1]
    alone = [isletrix.count(image, seed=1) for image in images]

    def thrice(image):
        for _ in range(3):
            result = isletrix.count(image, seed=1)
        return result

    together = at_once(*[lambda image=image: thrice(image) for image in images])
    assert alone[0].count != alone[1].count
    for one, both in zip(alone, together):
        assert one.count == both.count
        assert numpy.array_equal(one.labels, both.labels)
        assert numpy.array_equal(one.table["centroid_x"], both.table["centroid_x"])
        assert numpy.array_equal(one.coloured(), both.coloured())
