#pragma once
// The message of an API error in the language the page asked for: the page
// sends its language (Accept-Language) and the error's short kind picks the
// text. English stays the service's own words; another language leads with its
// sentence for the kind and keeps the English text as the detail line where it
// names something the sentence cannot (a field, an address, a library's reply).

#include <string>

namespace tw {

// "zh" when the header asks for Chinese first, otherwise "en".
std::string language_of(const std::string& accept_language);

std::string localized_message(const std::string& error, const std::string& message,
                              const std::string& language);

}  // namespace tw
