#include "ui/request_query.hpp"

#include <boost/url/parse.hpp>
// Boost.URL is compiled into this one file rather than linked: Debian's
// Boost packages ship its headers only.
#include <boost/url/src.hpp>

namespace velmira {

namespace {

std::optional<boost::urls::param> find_param(std::string_view target, std::string_view name) {
  auto url = boost::urls::parse_origin_form(target);
  if (!url) return std::nullopt;
  boost::urls::encoding_opts plus_is_space;
  plus_is_space.space_as_plus = true;
  for (const auto& param : url->params(plus_is_space)) {
    if (param.key == name) return param;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> query_value(std::string_view target, std::string_view name) {
  auto param = find_param(target, name);
  if (!param) return std::nullopt;
  return param->value;
}

bool query_flag(std::string_view target, std::string_view name) {
  auto param = find_param(target, name);
  return param && (!param->has_value || param->value == "1" || param->value == "true");
}

}  // namespace velmira
