#include "norwik/run/push.h"

#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

#include "norwik/base/digest.h"
#include "norwik/base/form.h"
#include "norwik/base/text.h"

namespace norwik {
namespace {

using json = nlohmann::json;

// The largest reply a service's answer is read from.
constexpr size_t kMaxPushReply = 64 * 1024;

// The path words of the services' own urls: never a key.
constexpr const char* kFixedWords[] = {"cgi-bin", "webhook", "send", "robot",       "open-apis",
                                       "bot",     "v2",      "hook", "sendMessage", "api"};

std::string recordName(const RecordEvent& e) { return e.Prefix + "." + e.Domain; }

std::string itemLine(const PushItem& item) {
  const RecordEvent& e = item.Event;
  std::string line = recordName(e) + " " + RecordTypeName(e.Type) + " ";
  switch (item.What) {
    case PushItem::kChanged:
      return line + e.Address + (e.Previous.empty() ? "" : "（原为 " + e.Previous + "）");
    case PushItem::kFailed:
      return line + "刷新失败：" + e.Reason;
    case PushItem::kRecovered:
      return line + "已恢复：" + e.Address;
  }
  return line;
}

// The items' lines, joined by `between`.
std::string lines(const std::vector<PushItem>& items, const char* between = "\n") {
  std::string out;
  for (const PushItem& item : items) out += (out.empty() ? "" : between) + itemLine(item);
  return out;
}

// `text` as an RFC 2047 encoded word when it is not plain ASCII: a header
// carries no raw UTF-8 safely.
std::string headerText(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return "=?UTF-8?B?" + Base64(text) + "?=";
  }
  return text;
}

json webhookBody(const std::vector<PushItem>& items) {
  json out = json::array();
  for (const PushItem& item : items) {
    const RecordEvent& e = item.Event;
    const char* result = item.What == PushItem::kFailed      ? "failed"
                         : item.What == PushItem::kRecovered ? "recovered"
                                                             : "refreshed";
    out.push_back({{"record", recordName(e)},
                   {"domain", e.Domain},
                   {"prefix", e.Prefix},
                   {"type", RecordTypeName(e.Type)},
                   {"address", e.Address},
                   {"previous", e.Previous},
                   {"result", result},
                   {"reason", e.Reason}});
  }
  return out;
}

// The JSON body of a service that takes one; null for the others.
json jsonBody(const PushChannelConfig& channel, const std::string& title,
              const std::vector<PushItem>& items, int64_t nowMs) {
  const std::string text = PushText(title, items);
  switch (channel.What) {
    case PushChannelConfig::kWecom:
    case PushChannelConfig::kDingtalk:
      return {{"msgtype", "text"}, {"text", {{"content", text}}}};
    case PushChannelConfig::kFeishu: {
      json body{{"msg_type", "text"}, {"content", {{"text", text}}}};
      if (!channel.Secret.empty()) {
        // Feishu: the key is "TIMESTAMP\nSECRET" (seconds), the message empty.
        const std::string seconds = std::to_string(nowMs / 1000);
        body["timestamp"] = seconds;
        body["sign"] = Base64(HmacSha256(seconds + "\n" + channel.Secret, ""));
      }
      return body;
    }
    case PushChannelConfig::kBark:
      return {{"title", title}, {"body", lines(items)}};
    case PushChannelConfig::kTelegram:
      return {{"chat_id", channel.ChatId}, {"text", text}};
    case PushChannelConfig::kWebhook:
      return webhookBody(items);
    case PushChannelConfig::kServerchan:
    case PushChannelConfig::kNtfy:
      break;
  }
  return nullptr;
}

// The service's own word on a delivery in a 2xx reply: `field` must hold
// `ok` when it is there.
PushOutcome serviceCode(const std::string& body, const char* field, int ok, const char* message,
                        std::string* why) {
  const json reply = json::parse(body, nullptr, false);
  if (reply.is_discarded() || !reply.is_object() || !reply.contains(field)) {
    return PushOutcome::kDelivered;
  }
  const json& code = reply[field];
  if (code.is_number_integer() && code.get<long long>() == ok) return PushOutcome::kDelivered;
  *why = std::string(field) + " " + code.dump();
  if (reply.contains(message) && reply[message].is_string()) {
    *why += "：" + reply[message].get<std::string>();
  }
  return PushOutcome::kRetry;
}

}  // namespace

std::string PushText(const std::string& title, const std::vector<PushItem>& items) {
  return title + "\n" + lines(items);
}

HttpRequest PushRequest(const PushChannelConfig& channel, const std::string& title,
                        const std::vector<PushItem>& items, int64_t nowMs) {
  HttpRequest request;
  request.Method = HttpMethod::kPost;
  request.Url = channel.Url;
  request.MaxBody = kMaxPushReply;
  if (channel.What == PushChannelConfig::kServerchan) {
    request.Headers = {"Content-Type: application/x-www-form-urlencoded"};
    request.Body = EncodeForm({{"title", title}, {"desp", lines(items, "\n\n")}});
    return request;
  }
  if (channel.What == PushChannelConfig::kNtfy) {
    request.Headers = {"Content-Type: text/plain; charset=utf-8", "Title: " + headerText(title)};
    request.Body = lines(items);
    return request;
  }
  request.Headers = {"Content-Type: application/json; charset=utf-8"};
  request.Body = jsonBody(channel, title, items, nowMs).dump();
  if (channel.What == PushChannelConfig::kDingtalk && !channel.Secret.empty()) {
    // DingTalk: HMAC-SHA256 of "TIMESTAMP\nSECRET" (milliseconds) under the
    // secret, Base64, then URL-encoded, in the query.
    const std::string ms = std::to_string(nowMs);
    const std::string sign = Base64(HmacSha256(channel.Secret, ms + "\n" + channel.Secret));
    request.Url += (request.Url.find('?') == std::string::npos ? "?" : "&");
    request.Url += "timestamp=" + ms + "&sign=" + EscapeFormText(sign);
  }
  return request;
}

PushOutcome ReadPushReply(PushChannelConfig::Type type, const Result<HttpResponse>& reply,
                          std::string* why) {
  if (reply.Err.Failed()) {
    *why = reply.Err.Text();
    return PushOutcome::kRetry;
  }
  const long status = reply.Value.Status;
  if (status < 200 || status > 299) {
    *why = "HTTP " + std::to_string(status);
    return status == 429 || status >= 500 ? PushOutcome::kRetry : PushOutcome::kRefused;
  }
  const std::string& body = reply.Value.Body;
  switch (type) {
    case PushChannelConfig::kWecom:
    case PushChannelConfig::kDingtalk:
      return serviceCode(body, "errcode", 0, "errmsg", why);
    case PushChannelConfig::kFeishu:
    case PushChannelConfig::kServerchan:
      return serviceCode(body, "code", 0, type == PushChannelConfig::kFeishu ? "msg" : "message",
                         why);
    case PushChannelConfig::kBark:
      return serviceCode(body, "code", 200, "message", why);
    case PushChannelConfig::kTelegram: {
      const json r = json::parse(body, nullptr, false);
      if (r.is_object() && r.contains("ok") && r["ok"] == false) {
        *why = "ok false";
        if (r.contains("description") && r["description"].is_string()) {
          *why += "：" + r["description"].get<std::string>();
        }
        return PushOutcome::kRetry;
      }
      return PushOutcome::kDelivered;
    }
    case PushChannelConfig::kNtfy:
    case PushChannelConfig::kWebhook:
      break;
  }
  return PushOutcome::kDelivered;
}

std::vector<std::string> PushSecrets(const PushChannelConfig& channel) {
  std::vector<std::string> out{channel.Secret};
  const std::string& url = channel.Url;
  const size_t scheme = url.find("://");
  const size_t pathAt = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (pathAt == std::string::npos) return out;
  const size_t queryAt = url.find('?', pathAt);
  const std::string path = url.substr(pathAt, queryAt - pathAt);
  for (size_t at = 0; at < path.size();) {
    size_t end = path.find('/', at + 1);
    if (end == std::string::npos) end = path.size();
    std::string word = path.substr(at + 1, end - at - 1);
    at = end;
    if (word.empty() ||
        std::find(std::begin(kFixedWords), std::end(kFixedWords), word) != std::end(kFixedWords)) {
      continue;
    }
    out.push_back(word);
    if (word.ends_with(".send")) out.push_back(word.substr(0, word.size() - 5));  // ServerChan
    if (word.starts_with("bot")) out.push_back(word.substr(3));                   // Telegram
  }
  if (queryAt == std::string::npos) return out;
  const std::string query = url.substr(queryAt + 1, url.find('#', queryAt) - queryAt - 1);
  for (size_t at = 0; at <= query.size();) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(at, end - at);
    if (const size_t eq = pair.find('='); eq != std::string::npos)
      out.push_back(pair.substr(eq + 1));
    at = end + 1;
  }
  return out;
}

PushChannel::PushChannel(EventLoop& loop, HttpClient& http, Logger& log, bool verbose,
                         PushChannelConfig config, PushRetries retries)
    : loop_(loop),
      http_(http),
      log_(log),
      verbose_(verbose),
      config_(std::move(config)),
      retries_(retries) {
  for (std::string& secret : PushSecrets(config_)) secrets_.Add(std::move(secret));
}

void PushChannel::Send(std::string title, std::vector<PushItem> items) {
  if (pending_.size() >= kMaxPendingPushes) {
    say(pending_.front(), "消息过多，已丢弃");
    pending_.pop_front();
  }
  pending_.push_back({std::move(title), std::move(items)});
  if (!draining_) {
    draining_ = true;
    loop_.Spawn(drain());
  }
}

Task<void> PushChannel::drain() {
  while (!pending_.empty()) {
    const Message message = std::move(pending_.front());
    pending_.pop_front();
    const std::string what = co_await deliver(message);
    if (!what.empty()) say(message, what);
  }
  draining_ = false;
}

Task<std::string> PushChannel::deliver(const Message& message) {
  std::string why;
  for (size_t attempt = 0;; ++attempt) {
    const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    const Result<HttpResponse> reply =
        co_await http_.Do(PushRequest(config_, message.Title, message.Items, nowMs));
    const PushOutcome outcome = ReadPushReply(config_.What, reply, &why);
    if (outcome == PushOutcome::kDelivered) co_return "";
    if (outcome == PushOutcome::kRefused) co_return "推送被拒绝：" + why;
    if (attempt == retries_.size()) co_return "推送失败，已放弃：" + why;
    co_await loop_.SleepUntil(EventLoop::Clock::now() + retries_[attempt]);
  }
}

void PushChannel::say(const Message& message, const std::string& what) {
  if (!verbose_ || message.Items.empty()) return;
  const RecordEvent& first = message.Items.front().Event;
  log_.Log(FormatMessage(kPushFormat, {config_.Name, first.Prefix, first.Domain,
                                       secrets_.Blot(LogSafeText(what))}),
           Priority::kWarning);
}

PushReporter::PushReporter(EventLoop& loop, HttpClient& http, Logger& log, const Config& config,
                           std::string title, PushRetries retries)
    : title_(std::move(title)) {
  for (const PushChannelConfig& channel : config.PushChannels) {
    channels_.push_back(
        std::make_unique<PushChannel>(loop, http, log, config.Verbose, channel, retries));
  }
}

void PushReporter::Record(const RecordEvent& event) {
  const std::string key = recordName(event) + " " + RecordTypeName(event.Type);
  PushItem item{PushItem::kChanged, event};
  if (event.Failed) {
    if (failing_.count(key)) return;  // said at its first failure
    failing_[key] = true;
    item.What = PushItem::kFailed;
  } else if (event.Changed) {
    failing_.erase(key);
  } else if (failing_.erase(key)) {
    item.What = PushItem::kRecovered;
  } else {
    return;  // right, as it was
  }
  auto [at, fresh] = gathered_.try_emplace(key, item);
  if (fresh) {
    order_.push_back(key);
  } else if (!(at->second.What == PushItem::kChanged && item.What == PushItem::kRecovered)) {
    at->second = item;  // a record appears once: what it came to last
  }
}

void PushReporter::RunEnded(const UpdateState&, bool, long long) {
  if (order_.empty()) return;
  for (const std::unique_ptr<PushChannel>& channel : channels_) {
    std::vector<PushItem> items;
    for (const std::string& key : order_) {
      const PushItem& item = gathered_.at(key);
      if (item.What == PushItem::kChanged || channel->Config().Failures) items.push_back(item);
    }
    if (!items.empty()) channel->Send(title_, std::move(items));
  }
  order_.clear();
  gathered_.clear();
}

std::string PushTitle() {
  char host[256] = "";
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "norwik";
  return std::string("norwik（") + host + "）";
}

}  // namespace norwik
