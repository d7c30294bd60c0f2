"""isletrix-batch: isletrix-count --csv over many pictures on a Dask cluster."""
