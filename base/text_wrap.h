// Word wrapping with a hanging indent, for texts a toolkit draws: a line of text that starts with blanks keeps them in
// front of every line it wraps onto, where the toolkit's own wrap would start them at the left edge. Pure; any thread.
#pragma once

#include <functional>
#include <string>

// Text with its lines apart at "\n" (a "\r" before it is kept): each line that starts with blanks is broken at
// blanks into lines that, the same blanks in front, measure at most Width by Measure (in its units, pixels for a
// toolkit); a word wider than that keeps a line of its own. Lines without blanks in front are left as they are.
std::string WrapIndented(const std::string& Text, int Width, const std::function<int(const std::string&)>& Measure);
