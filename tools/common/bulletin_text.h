// What the bulletins of kistron-scores and kistron-league share: columns
// padded or cut to their width, rules drawn of a repeated piece, and the
// local time they were written at.
#pragma once

#include <cstddef>
#include <string>

// `text` cut to `width` bytes, or padded with spaces to them.
std::string cut_to(const std::string& text, std::size_t width);
// `piece` `times` times over.
std::string repeat(const char* piece, int times);
// The local time as "DD.MM.YYYY HH:MM"; empty when it cannot be told.
std::string bulletin_time();
