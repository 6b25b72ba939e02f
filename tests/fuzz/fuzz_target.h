#pragma once

#include <cstddef>
#include <cstdint>

// The entry point of every fuzz target: libFuzzer calls it with each input it
// makes, and the replay program with each file of the target's corpus.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
