// The value types every part of the system passes around.
#pragma once
#include <string>
#include <vector>

// A GBK (code page 936) byte string. Absent and empty are the same value.
using Text = std::string;
// A counted byte buffer, such as a downloaded picture; its length is what callers test.
using Bytes = std::string;
// An ordered list of texts.
using TextArray = std::vector<Text>;
