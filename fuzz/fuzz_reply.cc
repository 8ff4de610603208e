// Any bytes as an API reply, decoded as every reply type (of both APIs): a result or a
// decoding error, never a crash; what our reader takes is JSON by another
// reader's judgement too; a decoded record list, written out as JSON again
// and decoded, gives the same records.
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "norwik/providers/dnspod/replies.h"

namespace {

nlohmann::json toJson(const norwik::RecordList& list) {
  nlohmann::json records = nlohmann::json::array();
  for (const norwik::RecordInfo& r : list.Records) {
    records.push_back({{"id", r.Id}, {"ttl", r.Ttl}, {"value", r.Value}, {"name", r.Name},
                       {"line", r.Line}, {"type", r.Type}});
  }
  return {{"status",
           {{"code", list.Status.Code},
            {"message", list.Status.Message},
            {"created_at", list.Status.CreatedAt}}},
          {"records", records}};
}

// Whether nlohmann's reader takes `body` as JSON. It also refuses a number
// too large for a double, which is valid JSON that our reader skips: that
// one refusal counts as taken.
bool isJson(std::string_view body) {
  try {
    (void)nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {  // a parse_error, or out_of_range for the number
    return std::string_view(e.what()).find("number overflow") != std::string_view::npos;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  if (!norwik::DecodeDdnsReply(body).Err.Failed() && !isJson(body)) std::abort();
  if (!norwik::DecodeApi3Reply(body).Err.Failed() && !isJson(body)) std::abort();
  auto [list, err] = norwik::DecodeRecordList(body);
  if (err.Failed()) {
    if (err.Text().empty()) std::abort();  // a decoding error always says something
    return 0;
  }
  if (!isJson(body)) std::abort();
  // Decoded strings are valid UTF-8 (the parser checks), so dump does not throw.
  const std::string again = toJson(list).dump();
  auto [list2, err2] = norwik::DecodeRecordList(again);
  if (err2.Failed() || !(list2 == list)) std::abort();
  return 0;
}
