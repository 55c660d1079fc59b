// A price table PUT by the page. What the validation accepts is clean: it
// passes the validation again unchanged.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "server/errors/domain_error.h"
#include "server/storage/pricing_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto table = nlohmann::ordered_json::parse(data, data + size, nullptr, false);
  if (table.is_discarded()) return 0;
  nlohmann::ordered_json clean;
  try {
    clean = tw::validate_price_table(table);
  } catch (const tw::DomainError& e) {
    if (e.kind != tw::ErrorKind::kInvalidInput) __builtin_trap();
    return 0;
  }
  if (tw::validate_price_table(clean) != clean) __builtin_trap();
  return 0;
}
