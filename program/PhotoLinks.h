#pragma once
// Photometry and the imaging program in the started program: the settings behind the
// photometry record, the start-up, idle and teardown steps, the acquisition's questions, and
// the carrier of the imaging link: the started program's standard input and output, one text
// line per message in each direction.
#include <string>
#include <vector>

namespace PhotoLinks {

void Install();

// The fields of a message line after its keyword: separated by ", ", texts in double quotes
// (the quotes removed). False when the line does not split so.
bool SplitFields(const std::string& text, std::vector<std::string>& fields);

// One line the imaging program sent, handled as the carrier hands it over (its end removed).
void Deliver(const std::string& line);

}  // namespace PhotoLinks
