#include "norwik/run/push.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <utility>

#include "norwik/base/digest.h"
#include "norwik/base/form.h"
#include "norwik/base/json_reader.h"
#include "norwik/base/json_writer.h"
#include "norwik/base/text.h"
#include "norwik/base/url.h"

namespace norwik {
namespace {

using json = nlohmann::json;

// The largest reply a service's answer is read from.
constexpr size_t kMaxPushReply = 64 * 1024;

// The path words of the services' own urls: never a key.
constexpr const char* kFixedWords[] = {"cgi-bin", "webhook", "send", "robot",       "open-apis",
                                       "bot",     "v2",      "hook", "sendMessage", "api"};

std::string itemLine(const PushItem& item) {
  const RecordEvent& e = item.Event;
  std::string line = e.Record.ShownName() + " " + RecordTypeName(e.Record.Type) + " ";
  switch (item.What) {
    case PushItem::kChanged:
      return line + e.Address + (e.Previous.empty() ? "" : "（原为 " + e.Previous + "）");
    case PushItem::kFailed:
      return line + "刷新失败：" + FailureText(e);
    case PushItem::kRecovered:
      return line + "已恢复：" + e.Address;
    case PushItem::kRight:
      return line + e.Address + "（已是此值）";
    case PushItem::kNoAddress:
      return std::string(e.Record.Type == RecordType::kAaaa ? "IPv6" : "IPv4") + " 地址获取失败：" +
             e.Reason;
  }
  return line;
}

// How a service measures the text it takes: in bytes or in characters.
struct TextLimit {
  size_t most = 0;  // 0: no limit
  bool bytes = false;
};

// The longest text each service documents for one message.
TextLimit limitOf(PushChannelConfig::Type type) {
  switch (type) {
    case PushChannelConfig::kWecom:
      return {2048, true};
    case PushChannelConfig::kNtfy:
      return {4096, true};
    case PushChannelConfig::kDingtalk:
    case PushChannelConfig::kFeishu:
    case PushChannelConfig::kServerchan:
    case PushChannelConfig::kBark:
    case PushChannelConfig::kTelegram:
      return {4096, false};
    case PushChannelConfig::kWebhook:
      break;
  }
  return {};
}

// The length of `text` as `limit` counts it; a byte that starts no valid
// sequence counts as a character.
size_t measure(std::string_view text, TextLimit limit) {
  if (limit.bytes) return text.size();
  size_t n = 0;
  while (!text.empty()) {
    const size_t len = Utf8SequenceLength(text);
    text.remove_prefix(len == 0 ? 1 : len);
    ++n;
  }
  return n;
}

// `text` cut, between characters, to at most `most` as `limit` counts.
std::string cutTo(std::string_view text, size_t most, TextLimit limit) {
  size_t at = 0;
  for (size_t n = 0; at < text.size() && n < most;) {
    const size_t len = std::max<size_t>(1, Utf8SequenceLength(text.substr(at)));
    if (limit.bytes && at + len > most) break;
    at += len;
    n = limit.bytes ? at : n + 1;
  }
  return std::string(text.substr(0, at));
}

// "…（另有 N 条）" after `between`: what stands for the N lines left out.
std::string leftOut(size_t n, const char* between) {
  return n == 0 ? "" : between + std::string("…（另有 ") + std::to_string(n) + " 条）";
}

// The items' lines, joined by `between`, after `head` (what comes first in
// the same field, its separator included): as many as fit the service's
// limit, then "…（另有 N 条）" for the N left out. A first line too long
// for the field is cut, so that a message never goes out empty.
std::string lines(const std::vector<PushItem>& items, TextLimit limit = {},
                  const std::string& head = "", const char* between = "\n") {
  auto fits = [&](const std::string& text) {
    return limit.most == 0 || measure(text, limit) <= limit.most;
  };
  std::string out = head;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string line = (i == 0 ? "" : between) + itemLine(items[i]);
    const size_t left = items.size() - i - 1;
    if (fits(out + line + leftOut(left, between))) {
      out += line;
      continue;
    }
    // Each earlier step left room for the count of the lines after it.
    if (i > 0) return out + leftOut(items.size() - i, between);
    const std::string tail = "…" + leftOut(left, between);
    const size_t used = measure(out + tail, limit);
    if (used >= limit.most) return cutTo(out, limit.most, limit);
    return out + cutTo(line, limit.most - used, limit) + tail;
  }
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
                         : item.What == PushItem::kRight     ? "right"
                         : item.What == PushItem::kNoAddress ? "no_address"
                                                             : "refreshed";
    out.push_back({{"record", item.What == PushItem::kNoAddress ? "" : e.Record.FullName()},
                   {"domain", e.Record.Zone},
                   {"prefix", e.Record.Name},
                   {"type", RecordTypeName(e.Record.Type)},
                   {"line", item.What == PushItem::kNoAddress ? "" : e.Record.LineName()},
                   {"ttl", e.Ttl > 0 ? json(e.Ttl) : json(nullptr)},
                   {"address", e.Address},
                   {"previous", e.Previous},
                   {"result", result},
                   {"reason", FailureText(e)}});
  }
  return out;
}

// The JSON body of a service that takes one; null for the others.
json jsonBody(const PushChannelConfig& channel, const std::string& title,
              const std::vector<PushItem>& items, int64_t nowMs) {
  const std::string text = lines(items, limitOf(channel.What), title + "\n");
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
      return {{"title", title}, {"body", lines(items, limitOf(channel.What))}};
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

// What a 2xx reply of a service says about a delivery: its top-level
// members, read without recursion however deep the rest is nested.
struct ServiceWord {
  bool object = false;  // the body is one JSON object
  bool hasCode = false;
  std::string code;       // a number's text, or a short string's, quoted
  const char* kind = "";  // what the code is when it is neither
  bool codeNumber = false;
  std::string message;   // cut to kMaxLogText bytes
  bool okFalse = false;  // Telegram: "ok": false
};

// The longest string code shown as it is.
constexpr size_t kMaxCodeText = 64;

ServiceWord readServiceWord(const std::string& body, const char* codeField,
                            const char* messageField) {
  ServiceWord word;
  JsonReader r(body);
  r.SkipSpace();
  if (r.Peek() != '{') return word;
  const bool read = r.Object([&](const std::string& key) {
    if (*codeField != '\0' && key == codeField) {
      word.hasCode = true;
      word.code.clear();
      word.codeNumber = false;
      word.kind = r.KindHere();
      if (r.Peek() == '"') {
        std::string text;
        TextSink sink{&text, kMaxCodeText, false, false};
        if (!r.String(sink)) return false;
        if (!sink.over) word.code = "\"" + text + "\"";
        return true;
      }
      if (r.Peek() == '-' || (r.Peek() >= '0' && r.Peek() <= '9')) {
        bool over = false;
        if (!r.NumberText(&word.code, kMaxCodeText, &over)) return false;
        word.codeNumber = !over;
        if (over) word.code.clear();
        return true;
      }
      return r.Skip();
    }
    if (key == messageField && r.Peek() == '"') {
      TextSink sink{&word.message, kMaxLogText, true, false};
      return r.String(sink);
    }
    if (key == "ok" && r.Peek() == 'f') word.okFalse = true;
    return r.Skip();
  });
  if (!read) return {};
  r.SkipSpace();
  if (!r.AtEnd()) return {};
  word.object = true;
  return word;
}

// Whether `text` is the whole number `want`.
bool isWhole(const std::string& text, long long want) {
  long long n = 0;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, n);
  return ec == std::errc() && at == end && n == want;
}

// The service's own word on a delivery in a 2xx reply: `field` must hold
// `ok` when it is there.
PushOutcome serviceCode(const std::string& body, const char* field, int ok, const char* message,
                        std::string* why) {
  const ServiceWord word = readServiceWord(body, field, message);
  if (!word.object || !word.hasCode) return PushOutcome::kDelivered;
  if (word.codeNumber && isWhole(word.code, ok)) return PushOutcome::kDelivered;
  *why = std::string(field) + " " +
         (word.code.empty() ? std::string("(") + word.kind + ")" : word.code);
  if (!word.message.empty()) *why += "：" + word.message;
  return PushOutcome::kRetry;
}

}  // namespace

std::string PushText(const std::string& title, const std::vector<PushItem>& items) {
  return lines(items, {}, title + "\n");
}

HttpRequest PushRequest(const PushChannelConfig& channel, const std::string& title,
                        const std::vector<PushItem>& items, int64_t nowMs) {
  HttpRequest request;
  request.Method = HttpMethod::kPost;
  request.Url = channel.Url;
  request.MaxBody = kMaxPushReply;
  // A service's reply sends the message nowhere else: a redirect fails the
  // delivery, which is tried again as any failure is.
  request.FollowRedirects = false;
  const TextLimit limit = limitOf(channel.What);
  if (channel.What == PushChannelConfig::kServerchan) {
    request.Headers = {"Content-Type: application/x-www-form-urlencoded"};
    request.Body = EncodeForm({{"title", title}, {"desp", lines(items, limit, "", "\n\n")}});
    return request;
  }
  if (channel.What == PushChannelConfig::kNtfy) {
    request.Headers = {"Content-Type: text/plain; charset=utf-8", "Title: " + headerText(title)};
    request.Body = lines(items, limit);
    return request;
  }
  request.Headers = {"Content-Type: application/json; charset=utf-8"};
  request.Body = JsonText(jsonBody(channel, title, items, nowMs));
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
      const ServiceWord word = readServiceWord(body, "", "description");
      if (!word.object || !word.okFalse) return PushOutcome::kDelivered;
      *why = "ok false";
      if (!word.message.empty()) *why += "：" + word.message;
      return PushOutcome::kRetry;
    }
    case PushChannelConfig::kNtfy:
    case PushChannelConfig::kWebhook:
      break;
  }
  return PushOutcome::kDelivered;
}

std::vector<std::string> PushSecrets(const PushChannelConfig& channel) {
  std::vector<std::string> out{channel.Secret};
  const UrlParts url = SplitUrl(channel.Url);
  if (url.Userinfo) {
    const std::string userinfo(*url.Userinfo);
    out.push_back(userinfo);
    if (const size_t colon = userinfo.find(':'); colon != std::string::npos) {
      out.push_back(userinfo.substr(0, colon));
      out.push_back(userinfo.substr(colon + 1));
    }
  }
  const std::string host(url.Host);
  // A webhook's host, or a self-run ntfy's or Bark's, may itself be the key
  // (a capability host such as "e0f3….m.example.net").
  const bool ownHost =
      channel.What == PushChannelConfig::kWebhook ||
      ((channel.What == PushChannelConfig::kNtfy || channel.What == PushChannelConfig::kBark) &&
       !IsPushServiceHost(channel.What, host));
  // An address, or this machine, names no one.
  const bool literal = host.starts_with('[') || EqualFoldAscii(host, "localhost") ||
                       host.find_first_not_of("0123456789.") == std::string::npos;
  if (ownHost && !host.empty() && !literal) {
    out.push_back(host);
    // Its labels but the last two, the name the host was registered under;
    // a label of a few letters is no key, and blotting it would blot words.
    std::vector<std::string> labels;
    for (size_t at = 0; at <= host.size();) {
      const size_t dot = std::min(host.find('.', at), host.size());
      labels.push_back(host.substr(at, dot - at));
      at = dot + 1;
    }
    for (size_t i = 0; i + 2 < labels.size(); ++i) {
      if (labels[i].size() >= kMinHostLabelSecret) out.push_back(labels[i]);
    }
  }
  const std::string path(url.Path);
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
  const std::string query(url.Query);
  for (size_t at = 0; at <= query.size();) {
    size_t end = query.find('&', at);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(at, end - at);
    if (const size_t eq = pair.find('='); eq != std::string::npos)
      out.push_back(pair.substr(eq + 1));
    at = end + 1;
  }
  if (!channel.ChatId.empty()) out.push_back(channel.ChatId);
  return out;
}

PushSlots::PushSlots(EventLoop& loop, size_t most) : loop_(loop), most_(most) {}

Task<void> PushSlots::Take() {
  if (used_ < most_ && waiting_.empty()) {
    ++used_;
    co_return;
  }
  auto turn = std::make_shared<Event>(loop_);
  waiting_.push_back(turn);
  co_await turn->Wait();  // Give handed its slot over
}

void PushSlots::Give() {
  if (waiting_.empty()) {
    --used_;
    return;
  }
  waiting_.front()->Set();
  waiting_.pop_front();
}

PushChannel::PushChannel(EventLoop& loop, HttpClient& http, Logger& log, bool verbose,
                         PushChannelConfig config, PushRetries retries, PushSlots* slots)
    : loop_(loop),
      http_(http),
      log_(log),
      verbose_(verbose),
      config_(std::move(config)),
      retries_(retries),
      slots_(slots) {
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
    if (slots_) co_await slots_->Take();
    // (The signatures' time, once a slot is free.)
    const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    const Result<HttpResponse> reply =
        co_await http_.Do(PushRequest(config_, message.Title, message.Items, nowMs));
    if (slots_) slots_->Give();
    const PushOutcome outcome = ReadPushReply(config_.What, reply, &why);
    if (outcome == PushOutcome::kDelivered) co_return "";
    if (outcome == PushOutcome::kRefused) co_return "推送被拒绝：" + why;
    if (attempt == retries_.size()) co_return "推送失败，已放弃：" + why;
    co_await loop_.SleepUntil(EventLoop::Clock::now() + retries_[attempt]);
  }
}

void PushChannel::say(const Message& message, const std::string& what) {
  if (!verbose_ || message.Items.empty()) return;
  // (The start-up message may begin with a family that had no address.)
  const auto named = std::find_if(message.Items.begin(), message.Items.end(),
                                  [](const PushItem& i) { return i.What != PushItem::kNoAddress; });
  const RecordEvent& first = (named == message.Items.end() ? message.Items.front() : *named).Event;
  log_.Log(FormatMessage(kPushFormat, {config_.Name, first.Record.ShownName(),
                                       LogSafeText(secrets_.Blot(what))}),
           Priority::kWarning);
}

PushReporter::PushReporter(EventLoop& loop, HttpClient& http, Logger& log, const Config& config,
                           std::string title, PushRetries retries)
    : title_(std::move(title)), slots_(loop) {
  for (const PushChannelConfig& channel : config.PushChannels) {
    channels_.push_back(
        std::make_unique<PushChannel>(loop, http, log, config.Verbose, channel, retries, &slots_));
  }
}

void PushReporter::ProbeFailed(const SourceSpec& source, const std::string& reason, bool) {
  if (started_) return;
  PushItem item{PushItem::kNoAddress, {}};
  item.Event.Source = source.Index;
  item.Event.Record.Type = source.Family == IpFamily::kIpv6 ? RecordType::kAaaa : RecordType::kA;
  item.Event.Reason = reason;
  item.Event.Failed = true;
  firstRun_.push_back(item);
}

void PushReporter::Record(const RecordEvent& event) {
  if (!started_) {
    const PushItem::Kind kind = event.Failed    ? PushItem::kFailed
                                : event.Changed ? PushItem::kChanged
                                                : PushItem::kRight;
    firstRun_.push_back({kind, event});
  }
  const RecordSpec& key = event.Record;
  PushItem item{PushItem::kChanged, event};
  if (event.Failed) {
    if (!failing_.insert(key).second) return;  // said at its first failure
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
  const bool first = !started_;
  started_ = true;
  for (const std::unique_ptr<PushChannel>& channel : channels_) {
    if (first && channel->Config().Start && !firstRun_.empty()) {
      channel->Send(PushStartTitle(title_), firstRun_);
      continue;  // the start-up message says what this run did
    }
    if (order_.empty()) continue;
    std::vector<PushItem> items;
    for (const RecordSpec& key : order_) {
      const PushItem& item = gathered_.at(key);
      if (item.What == PushItem::kChanged || channel->Config().Failures) items.push_back(item);
    }
    if (!items.empty()) channel->Send(title_, std::move(items));
  }
  order_.clear();
  gathered_.clear();
  if (first) std::vector<PushItem>().swap(firstRun_);
}

std::string PushStartTitle(const std::string& title) { return title + " 已启动"; }

std::string PushTitle() {
  char host[256] = "";
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "norwik";
  return std::string("norwik（") + host + "）";
}

}  // namespace norwik
