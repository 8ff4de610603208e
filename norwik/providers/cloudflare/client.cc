#include "norwik/providers/cloudflare/client.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "norwik/base/address.h"
#include "norwik/base/form.h"
#include "norwik/base/json_writer.h"

namespace norwik {
namespace {

// Codes that concern the token, whichever request met them.
constexpr const char* kAccountCodes[] = {"10000", "9109", "6003", "6103"};
// "Could not route to /zones/ID/...": the zone's id is no longer one.
constexpr char kUnroutableCode[] = "7003";
constexpr char kDnsValidationCode[] = "1004";
constexpr char kBadTtlCode[] = "9021";
// A created record's TTL when the entry sets none: Cloudflare's automatic.
constexpr int kAutomaticTtl = 1;

constexpr long kUnauthorized = 401;
constexpr long kForbidden = 403;
constexpr long kNotFoundStatus = 404;

// Whether `id` can stand in a path as it is: Cloudflare's ids are hex.
bool identifier(const std::string& id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string httpReason(long status, const std::string& why) {
  return "HTTP " + std::to_string(status) + (why.empty() ? "" : "：" + why);
}

}  // namespace

ApiOutcome::Kind CloudflareFailureKind(const std::string& code, long httpStatus) {
  const bool account = httpStatus == kUnauthorized || httpStatus == kForbidden ||
                       httpStatus == kTooManyRequests ||
                       std::any_of(std::begin(kAccountCodes), std::end(kAccountCodes),
                                   [&](const char* own) { return code == own; });
  return account ? ApiOutcome::kAccountFailure : ApiOutcome::kEntryFailure;
}

bool IsCloudflareTtlRefusal(const CloudflareError& error) {
  if (error.Code == kBadTtlCode) return true;
  return error.Code == kDnsValidationCode &&
         std::any_of(error.Chain.begin(), error.Chain.end(),
                     [](const CloudflareError& e) { return e.Code == kBadTtlCode; });
}

std::string CloudflareTtlRefusalCause(int ttl) {
  return "ttl = " + std::to_string(ttl) +
         " is outside what Cloudflare allows for this zone (60 to 86400, or 1 for automatic; "
         "less on Enterprise)";
}

std::string CloudflareNoZoneReason(const std::string& zone) {
  return "no zone " + zone + " that this token can read (does it have Zone Read for it?)";
}

std::string CloudflareRecordName(const RecordSpec& entry) {
  return entry.Name == "@" ? entry.Zone : entry.Name + "." + entry.Zone;
}

Cloudflare::Cloudflare(std::string apiToken, std::string apiUrl, HttpClient& http,
                       const ProviderOptions& options)
    : RecordFlow(options), apiToken_(std::move(apiToken)), apiUrl_(std::move(apiUrl)), http_(http) {
  secrets_.Add(apiToken_);
}

std::string Cloudflare::providerReason(const CloudflareError& error) const {
  auto one = [&](const CloudflareError& e) {
    std::string text = secrets_.Blot(e.Code);
    if (!e.Message.empty()) text += "：" + secrets_.Blot(e.Message);
    return text;
  };
  std::string reason = "Cloudflare " + one(error);
  for (const CloudflareError& behind : error.Chain) reason += "（" + one(behind) + "）";
  return reason;
}

Task<Cloudflare::Exchange> Cloudflare::call(HttpMethod method, std::string url, std::string body,
                                            Answer answer, const CloudflareKeep* keep) {
  if (options_.BeforeRequest) co_await options_.BeforeRequest();
  HttpRequest request;
  request.Method = method;
  request.Url = std::move(url);
  request.Headers = {"Authorization: Bearer " + apiToken_};
  if (method != HttpMethod::kGet) {
    request.Headers.push_back(std::string("Content-Type: ") + kCloudflareContentType);
  }
  // The token speaks for the account: it never goes to another origin, and
  // a redirect is a failure, never a hop.
  request.OriginOnlyHeaders = {"Authorization"};
  request.Body = std::move(body);
  request.Timeout = options_.Timeout;
  request.MaxBody = kMaxApiBody;
  request.FollowRedirects = false;
  Exchange out;
  auto [reply, err] = co_await http_.Do(std::move(request));
  if (err.Failed()) {
    out.Outcome = ApiOutcome::Failure(ApiOutcome::kEntryFailure, secrets_.Blot(err.Text()));
    co_return out;
  }
  const long status = reply.Status;
  out.Status = status;
  auto [decoded, decodeErr] = DecodeCloudflareReply(reply.Body, keep);
  if (decodeErr.Failed()) {
    out.Outcome = ApiOutcome::Failure(CloudflareFailureKind("", status),
                                      httpReason(status, secrets_.Blot(decodeErr.Text())));
    co_return out;
  }
  if (decoded.Failed()) {
    ApiOutcome::Kind kind = CloudflareFailureKind("", status);
    for (const CloudflareError& e : decoded.Errors) {
      if (CloudflareFailureKind(e.Code, status) == ApiOutcome::kAccountFailure) {
        kind = ApiOutcome::kAccountFailure;
      }
    }
    out.Outcome = ApiOutcome::Failure(
        kind, decoded.Errors.empty()
                  ? httpReason(status, "reply decoding: \"success\" is false without \"errors\"")
                  : providerReason(decoded.Errors.front()));
  } else if (status < 200 || status > 299) {
    out.Outcome = ApiOutcome::Failure(CloudflareFailureKind("", status), httpReason(status, ""));
  } else if (!decoded.Success) {
    out.Outcome = ApiOutcome::Failure(ApiOutcome::kEntryFailure,
                                      httpReason(status, "reply decoding: no \"success\""));
  } else if (answer == Answer::kArray && decoded.Result != CloudflareReply::kArray) {
    // Not an answer, so neither a record nor its absence: nothing is
    // created or changed on it.
    out.Outcome =
        ApiOutcome::Failure(ApiOutcome::kEntryFailure,
                            httpReason(status, "reply decoding: \"result\" is not an array"));
  } else if (answer == Answer::kObject &&
             (decoded.Result != CloudflareReply::kObject || decoded.Object.Id.empty())) {
    out.Outcome = ApiOutcome::Failure(
        ApiOutcome::kEntryFailure,
        httpReason(status, "reply decoding: no \"result\" object with an \"id\""));
  }
  out.Reply = std::move(decoded);
  co_return out;
}

Task<Cloudflare::Zone> Cloudflare::zoneId(const std::string& zone) {
  Zone out;
  const std::string key = lower(zone);
  if (auto known = zones_.find(key); known != zones_.end()) {
    out.Id = known->second;
    co_return out;
  }
  const CloudflareKeep keep{zone, ""};
  Exchange found = co_await call(HttpMethod::kGet, apiUrl_ + "/zones?name=" + EscapeFormText(zone),
                                 "", Answer::kArray, &keep);
  out.Outcome = std::move(found.Outcome);
  if (out.Outcome.Failed()) co_return out;
  if (found.Reply.Items.empty()) {
    // Not kept: the token may be given the zone later.
    out.Outcome = ApiOutcome::Failure(ApiOutcome::kEntryFailure, CloudflareNoZoneReason(zone));
    co_return out;
  }
  const std::string& id = found.Reply.Items.front().Id;
  if (!identifier(id)) {
    out.Outcome = ApiOutcome::Failure(
        ApiOutcome::kEntryFailure,
        httpReason(found.Status, "reply decoding: the zone's \"id\" is not an identifier"));
    co_return out;
  }
  zones_[key] = id;
  out.Id = id;
  co_return out;
}

Task<RecordFlow::Listed> Cloudflare::list(const RecordSpec& entry) {
  Listed out;
  Zone zone = co_await zoneId(entry.Zone);
  if (zone.Outcome.Failed()) {
    out.Outcome = std::move(zone.Outcome);
    co_return out;
  }
  const std::string name = CloudflareRecordName(entry);
  const std::string type = RecordTypeName(entry.Type);
  const CloudflareKeep keep{name, type};
  Exchange listed =
      co_await call(HttpMethod::kGet,
                    apiUrl_ + "/zones/" + zone.Id + "/dns_records?type=" + EscapeFormText(type) +
                        "&name=" + EscapeFormText(name),
                    "", Answer::kArray, &keep);
  out.Outcome = std::move(listed.Outcome);
  if (out.Outcome.Failed()) {
    // A zone deleted and added again has a new id: the next try asks anew.
    const bool unroutable =
        std::any_of(listed.Reply.Errors.begin(), listed.Reply.Errors.end(),
                    [](const CloudflareError& e) { return e.Code == kUnroutableCode; });
    if (unroutable || listed.Status == kNotFoundStatus) {
      zones_.erase(lower(entry.Zone));
    }
    co_return out;
  }
  // Cloudflare has no lines: every record is on the default one.
  std::vector<ListedRecord> named;
  for (const CloudflareItem& r : listed.Reply.Items) {
    named.push_back({r.Id, r.Content, r.Ttl, kDefaultLineName, r.Proxied});
  }
  const ListedRecord* chosen = ChooseRecord(named, entry);
  if (!chosen) co_return out;
  if (!identifier(chosen->Id)) {
    out.Outcome = ApiOutcome::Failure(
        ApiOutcome::kEntryFailure,
        httpReason(listed.Status, "reply decoding: the record's \"id\" is not an identifier"));
    co_return out;
  }
  out.Record = *chosen;
  co_return out;
}

ApiOutcome Cloudflare::withTtlCause(Exchange exchange, const RecordSpec& entry) {
  ApiOutcome out = std::move(exchange.Outcome);
  const std::vector<CloudflareError>& errors = exchange.Reply.Errors;
  if (out.Failed() && entry.Ttl > 0 &&
      std::any_of(errors.begin(), errors.end(), IsCloudflareTtlRefusal)) {
    out.Reason += "；" + CloudflareTtlRefusalCause(entry.Ttl);
  }
  return out;
}

Task<ApiOutcome> Cloudflare::modify(const RecordSpec& entry, const ListedRecord& record,
                                    const std::string& value) {
  Zone zone = co_await zoneId(entry.Zone);
  if (zone.Outcome.Failed()) co_return zone.Outcome;
  // Only what changes: a PATCH keeps every field it does not name (the
  // TTL, proxied, the comment). A proxied record's TTL is Cloudflare's.
  nlohmann::json body{{"content", value}};
  if (entry.Ttl > 0 && !record.FixedTtl) body["ttl"] = entry.Ttl;
  Exchange changed =
      co_await call(HttpMethod::kPatch, apiUrl_ + "/zones/" + zone.Id + "/dns_records/" + record.Id,
                    JsonText(body), Answer::kObject);
  co_return withTtlCause(std::move(changed), entry);
}

Task<ApiOutcome> Cloudflare::create(const RecordSpec& entry, const std::string& value) {
  Zone zone = co_await zoneId(entry.Zone);
  if (zone.Outcome.Failed()) co_return zone.Outcome;
  const nlohmann::json body{{"type", RecordTypeName(entry.Type)},
                            {"name", CloudflareRecordName(entry)},
                            {"content", value},
                            {"ttl", entry.Ttl > 0 ? entry.Ttl : kAutomaticTtl},
                            {"proxied", false}};
  Exchange created =
      co_await call(HttpMethod::kPost, apiUrl_ + "/zones/" + zone.Id + "/dns_records",
                    JsonText(body), Answer::kObject);
  co_return withTtlCause(std::move(created), entry);
}

}  // namespace norwik
