// The pages of a buffer that node_fraction() asks each system about: where this many of them
// lie at the most, evenly spread from its start, tells the share of it on a node.
#pragma once

#include <cstddef>
#include <vector>

inline constexpr std::size_t NODE_SAMPLE_PAGES = 1024;

// The first byte of each sampled 4 KiB page of the `bytes` at `start`.
std::vector<unsigned char*> node_sample_pages(unsigned char* start, std::size_t bytes);
