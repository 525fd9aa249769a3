#pragma once
// The query of a console request's target (`/api/users?from=0&count=50`).
#include <optional>
#include <string>
#include <string_view>

namespace velmira {

// The decoded value of the first parameter `name`, "+" read as a space; an
// empty text for a bare name; none when the query has no such parameter or
// the target is not a valid origin-form.
std::optional<std::string> query_value(std::string_view target, std::string_view name);

// Whether the query sets `name` ("name=1", "name=true" or the bare name).
bool query_flag(std::string_view target, std::string_view name);

}  // namespace velmira
