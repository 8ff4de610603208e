#include "norwik/providers/record_flow.h"

#include <utility>

namespace norwik {

Task<ApiOutcome> RecordFlow::SetRecord(const RecordSpec& spec, const std::string& value) {
  Listed listed = co_await list(spec);
  if (listed.Outcome.Failed()) {
    // Without create_missing the provider's own word is the reason.
    if (listed.Outcome.What == ApiOutcome::kNotFound && options_.CreateMissing) {
      co_return co_await createIfAllowed(spec, value);
    }
    co_return listed.Outcome;
  }
  if (!listed.Record) co_return co_await createIfAllowed(spec, value);
  const ListedRecord& record = *listed.Record;
  if (holds(record, spec.Type, value)) co_return ApiOutcome();
  if (options_.BeforeChange) co_await options_.BeforeChange();
  ApiOutcome out = co_await modify(spec, record, value);
  if (out.Failed()) co_return out;
  out.Changed = true;
  out.OldValue = record.Value;
  co_return out;
}

Task<ApiOutcome> RecordFlow::createIfAllowed(const RecordSpec& spec, const std::string& value) {
  if (!options_.CreateMissing || !creates_.Take(spec)) {
    co_return ApiOutcome::NotFound();
  }
  if (options_.BeforeChange) co_await options_.BeforeChange();
  ApiOutcome out = co_await create(spec, value);
  if (out.Failed()) co_return out;
  out.Changed = true;
  out.Created = true;
  co_return out;
}

}  // namespace norwik
