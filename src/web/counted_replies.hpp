#pragma once
// A handler that answers as another does and counts the replies' statuses
// for the metrics: the file service's listener serves through it.
//
// Thread-safety: as the handler it wraps; the count takes no lock.
#include "core/http_listener.hpp"
#include "core/metrics.hpp"

namespace velmira {

class counted_replies final : public immediate_http_handler {
 public:
  // `inner` must outlive this handler.
  explicit counted_replies(immediate_http_handler& inner) : inner_(inner) {}

  http_reply handle(const http_request& request) override { return counted(inner_.handle(request)); }
  http_reply serve(const http_request& request) override { return counted(inner_.serve(request)); }

 private:
  static http_reply counted(http_reply reply) {
    metrics::process().count_http_reply(reply.status);
    return reply;
  }

  immediate_http_handler& inner_;
};

}  // namespace velmira
