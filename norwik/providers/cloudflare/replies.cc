#include "norwik/providers/cloudflare/replies.h"

#include <utility>

#include "norwik/base/json_reader.h"
#include "norwik/base/text.h"
#include "norwik/providers/json_reply.h"

namespace norwik {
namespace {

// A number (or its text as a string) of at most the field's cap.
bool readNumberText(JsonReader& r, const JsonField& f) {
  bool over = false;
  if (!ReadJsonNumberOrText(r, f, &over)) return false;
  return !over || r.Fail(JsonTooLong(f));
}

bool readBool(JsonReader& r, std::string_view name, std::optional<bool>* out) {
  if (r.Peek() != 't' && r.Peek() != 'f') {
    return r.Fail("\"" + std::string(name) + "\" must be true or false, not " + r.KindHere());
  }
  *out = r.Peek() == 't';
  return r.Skip();  // and checks the literal
}

bool readErrors(JsonReader& r, std::string_view name, std::vector<CloudflareError>* errors,
                bool withChains);

// One error object; its chain read when `withChain`, else skipped.
bool readError(JsonReader& r, CloudflareError* error, bool withChain) {
  return r.Object([&](const std::string& key) {
    switch (JsonMemberIndex(key, {"code", "message", "error_chain"})) {
      case 0:
        return readNumberText(r, {"code", &error->Code, kMaxCloudflareCodeBytes});
      case 1: {
        bool over = false;
        return ReadJsonText(r, {"message", &error->Message, kMaxCloudflareMessageBytes, true, true},
                            &over);
      }
      case 2:
        if (withChain) return readErrors(r, "error_chain", &error->Chain, false);
        [[fallthrough]];
      default:
        return r.Skip();
    }
  });
}

bool readErrors(JsonReader& r, std::string_view name, std::vector<CloudflareError>* errors,
                bool withChains) {
  errors->clear();
  if (r.TakeNull()) return true;
  if (r.Peek() != '[') {
    return r.Fail("\"" + std::string(name) + "\" must be an array or null, not " + r.KindHere());
  }
  return r.Array([&] {
    if (r.TakeNull()) return true;
    if (r.Peek() != '{') {
      return r.Fail("\"" + std::string(name) + "\" must hold objects, not " + r.KindHere());
    }
    if (errors->size() >= kMaxCloudflareErrors) return r.Skip();
    CloudflareError error;
    if (!readError(r, &error, withChains)) return false;
    errors->push_back(std::move(error));
    return true;
  });
}

// The members of a zone or a record; a field over its cap is noted in
// `overflow` (the first only), for the caller to refuse if it keeps it.
bool readItem(JsonReader& r, CloudflareItem* item, std::optional<std::string>* overflow) {
  return r.Object([&](const std::string& key) {
    const JsonField fields[] = {
        {"id", &item->Id, kMaxCloudflareIdBytes},
        {"name", &item->Name, kMaxCloudflareNameBytes},
        {"type", &item->Type, kMaxCloudflareTypeBytes},
        {"content", &item->Content, kMaxCloudflareContentBytes},
        {"ttl", &item->Ttl, kMaxCloudflareIdBytes},
    };
    const int i = JsonMemberIndex(key, {"id", "name", "type", "content", "ttl", "proxied"});
    if (i < 0) return r.Skip();
    if (i == 5) {
      std::optional<bool> proxied;
      if (r.TakeNull()) return true;
      if (!readBool(r, "proxied", &proxied)) return false;
      item->Proxied = *proxied;
      return true;
    }
    bool over = false;
    const bool number = i == 0 || i == 4;
    if (!(number ? ReadJsonNumberOrText(r, fields[i], &over) : ReadJsonText(r, fields[i], &over))) {
      return false;
    }
    if (over && !*overflow) *overflow = JsonTooLong(fields[i]);
    return true;
  });
}

bool readResult(JsonReader& r, CloudflareReply* reply, const CloudflareKeep* keep) {
  reply->Items.clear();
  reply->Object = {};
  if (r.TakeNull()) {
    reply->Result = CloudflareReply::kNone;
    return true;
  }
  if (r.Peek() == '{') {
    reply->Result = CloudflareReply::kObject;
    std::optional<std::string> overflow;
    if (!readItem(r, &reply->Object, &overflow)) return false;
    return !overflow || r.Fail(*overflow);
  }
  if (r.Peek() != '[') {
    reply->Result = CloudflareReply::kOther;
    return r.Skip();
  }
  reply->Result = CloudflareReply::kArray;
  size_t seen = 0;
  return r.Array([&] {
    if (++seen > kMaxCloudflareResults) {
      return r.Fail("more than " + std::to_string(kMaxCloudflareResults) + " results");
    }
    if (r.TakeNull()) return true;
    if (r.Peek() != '{')
      return r.Fail(std::string("\"result\" must hold objects, not ") + r.KindHere());
    CloudflareItem item;
    std::optional<std::string> overflow;
    if (!readItem(r, &item, &overflow)) return false;
    // Names are DNS names: Home and home are one.
    if (keep && (!EqualFoldAscii(item.Name, keep->Name) ||
                 (!keep->Type.empty() && !EqualFoldAscii(item.Type, keep->Type)))) {
      return true;
    }
    if (overflow) return r.Fail(*overflow);
    reply->Items.push_back(std::move(item));
    return true;
  });
}

}  // namespace

Result<CloudflareReply> DecodeCloudflareReply(std::string_view body, const CloudflareKeep* keep) {
  CloudflareReply reply;
  return DecodeJsonReply(body, reply, [&](JsonReader& r, const std::string& key) {
    switch (JsonMemberIndex(key, {"success", "errors", "result"})) {
      case 0:
        return readBool(r, "success", &reply.Success);
      case 1:
        return readErrors(r, "errors", &reply.Errors, true);
      case 2:
        return readResult(r, &reply, keep);
      default:
        return r.Skip();
    }
  });
}

}  // namespace norwik
