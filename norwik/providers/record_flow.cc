#include "norwik/providers/record_flow.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "norwik/base/address.h"

namespace norwik {
namespace {

// `text` as a TTL in seconds; 0 when it is none.
int ttlOf(std::string_view text) {
  int seconds = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  return ec == std::errc() && end == text.data() + text.size() && seconds > 0 ? seconds : 0;
}

}  // namespace

const ListedRecord* ChooseRecord(std::span<const ListedRecord> listed, const RecordSpec& entry) {
  auto on = [&](std::string_view line) {
    auto it = std::find_if(listed.begin(), listed.end(),
                           [&](const ListedRecord& r) { return r.Line == line; });
    return it == listed.end() ? nullptr : &*it;
  };
  if (!entry.Line.empty()) return on(entry.Line);
  if (const ListedRecord* preferred = on(kDefaultLineName)) return preferred;
  return listed.empty() ? nullptr : &listed.front();
}

bool RecordFlow::holds(const ListedRecord& record, RecordType, const std::string& value) const {
  const Result<std::string> held = CanonicalIp(record.Value);
  return !held.Err.Failed() && held.Value == value;
}

std::string TtlToSend(const RecordSpec& entry, const ListedRecord& record) {
  if (record.FixedTtl) return "";
  return entry.Ttl > 0 ? std::to_string(entry.Ttl) : record.Ttl;
}

Task<ApiOutcome> RecordFlow::SetRecord(const RecordSpec& entry, const std::string& value) {
  Listed listed = co_await list(entry);
  if (listed.Outcome.Failed()) {
    // Without create_missing the provider's own word is the reason.
    if (listed.Outcome.What == ApiOutcome::kNotFound && options_.CreateMissing) {
      co_return co_await createIfAllowed(entry, value);
    }
    co_return listed.Outcome;
  }
  if (!listed.Record) co_return co_await createIfAllowed(entry, value);
  const ListedRecord& record = *listed.Record;
  // A TTL that the entry sets is held too: a record with another is changed.
  const bool ttlHeld = entry.Ttl == 0 || record.FixedTtl || ttlOf(record.Ttl) == entry.Ttl;
  if (holds(record, entry.Type, value) && ttlHeld) {
    ApiOutcome right;
    right.Ttl = ttlOf(record.Ttl);
    co_return right;
  }
  if (options_.BeforeChange) co_await options_.BeforeChange();
  ApiOutcome out = co_await modify(entry, record, value);
  out.Ttl = ttlOf(record.FixedTtl ? record.Ttl : TtlToSend(entry, record));
  if (out.Failed()) co_return out;
  out.Changed = true;
  out.OldValue = record.Value;
  co_return out;
}

Task<ApiOutcome> RecordFlow::createIfAllowed(const RecordSpec& entry, const std::string& value) {
  if (!options_.CreateMissing || !creates_.Take(entry)) {
    co_return ApiOutcome::NotFound();
  }
  if (options_.BeforeChange) co_await options_.BeforeChange();
  ApiOutcome out = co_await create(entry, value);
  out.Ttl = entry.Ttl;
  if (out.Failed()) co_return out;
  out.Changed = true;
  out.Created = true;
  co_return out;
}

}  // namespace norwik
