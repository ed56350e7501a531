#include "system/node_sample.h"

#include "memory_units.h"

std::vector<unsigned char*> node_sample_pages(unsigned char* start, std::size_t bytes)
{
    const std::size_t pages = (bytes + SMALL_PAGE_BYTES - 1) / SMALL_PAGE_BYTES;
    const std::size_t stride =
        (pages + NODE_SAMPLE_PAGES - 1) / NODE_SAMPLE_PAGES * SMALL_PAGE_BYTES;
    std::vector<unsigned char*> sample;
    for (std::size_t offset = 0; offset < bytes; offset += stride)
        sample.push_back(start + offset);
    return sample;
}
