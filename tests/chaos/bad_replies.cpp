/*
 * Builds a fake service's replies in two stages: a body is drawn first, sound or faulty, and
 * transport() then decides how it is delivered. Both stages draw from the object's one random
 * generator, so a reply depends on the seed and on the calls made before it. Record ids also run
 * on from reply to reply through next_id_, so an added or reordered call changes what follows.
 */
#include "bad_replies.h"

#include <array>

namespace nuvelta::testing {

namespace {

// A body that the parser refuses: bytes that are no UTF-8 inside a string.
const std::string kInvalidUtf8 = "{\"status\": \"ok\", \"message\": \"\xff\xfe\xc3\x28\"}";

// The brackets balance, so the text is valid JSON and depth is the one thing in it that can upset
// a parser: nested(2) gives [[]]. The depth must not be negative, since the cast would turn it
// into a huge length.
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

// A minimal PNG header announcing an image far beyond any cap.
std::string png_bomb_header() {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  const unsigned char ihdr[] = {0, 0,    0,    13, 'I', 'H', 'D', 'R', 0, 1, 0x86, 0xa0, 0,
                                1, 0x86, 0xa0, 8,  6,   0,   0,   0,   0, 0, 0,    0};
  // The length is passed because the array holds zero bytes, at which an append of a C string
  // would stop.
  png.append(reinterpret_cast<const char*>(ihdr), sizeof(ihdr));
  return png;
}

}  // namespace

// Cases 9 and 10 call this method again one level deeper. Past depth 3 the draw covers just cases
// 0 to 8, which don't recurse, so nesting ends at depth 4 at the latest.
Json BadReplies::odd_value(int depth) {
  switch (pick(depth > 3 ? 9 : 12)) {
    case 0: return nullptr;
    case 1: return chance(50);
    case 2: return pick(3) - 1;
    case 3: return 1e308 * (chance(50) ? 1 : -1);
    // The lowest 64-bit integer has to be computed, as its digits without the sign don't fit a
    // long long. The next case is the highest unsigned value, which no signed 64-bit integer
    // holds.
    case 4: return -9223372036854775807LL - 1;
    case 5: return 18446744073709551615ULL;
    case 6: return std::string(static_cast<std::size_t>(pick(3) == 0 ? 200'000 : 12), 'W');
    case 7: return "  7 ";
    case 8: return "";
    case 9: {
      Json list = Json::array();
      for (int i = pick(4); i > 0; --i) list.push_back(odd_value(depth + 1));
      return list;
    }
    case 10: {
      Json object = Json::object();
      object["x"] = odd_value(depth + 1);
      return object;
    }
    default: return Json::array();
  }
}

// Everything but the cost follows from the id: 4 gives "Film 4", the genre "Komedia" (4 % 3 is 1),
// 4 plays, 8 views and posters/4.jpg. A negative id would index outside the genres; next_id_
// starts at 1.
Json BadReplies::record(int id) {
  Json movie = Json::object();
  movie["id"] = id;
  movie["title"] = "Film " + std::to_string(id);
  movie["description"] = "Opis filmu " + std::to_string(id);
  movie["genre"] = std::array{"Dramat", "Komedia", "Akcja"}[static_cast<std::size_t>(id % 3)];
  movie["cost"] = 10;
  movie["plays"] = id;
  movie["views"] = id * 2;
  movie["poster_url"] = "posters/" + std::to_string(id) + ".jpg";
  return movie;
}

// The count sets the length of the lists for movies, get_hot and profile, and the other endpoints
// ignore it. An endpoint not named here gets the status and a message.
Json BadReplies::good_reply(const std::string& endpoint, int count) {
  Json reply = {{"status", "ok"}};
  if (endpoint == "login") {
    reply["token"] = "chaos-token";
    reply["user"] = {{"username", "chaos"}, {"credits", 100}};
  } else if (endpoint == "movies") {
    Json data = Json::array();
    for (int i = 0; i < count; ++i) data.push_back(record(next_id_++));
    reply["data"] = data;
    reply["pagination"] = {{"current_page", 1 + pick(5)},
                           {"total_pages", 9},
                           {"per_page", 5},
                           {"has_next_page", chance(80)}};
  } else if (endpoint == "get_hot") {
    Json most = Json::array();
    Json trending = Json::array();
    for (int i = 0; i < count; ++i) {
      // The two lists take ids in turn, so they share no title: from id 1 with a count of 2, the
      // first gets 1 and 3, the second 2 and 4.
      most.push_back(record(next_id_++));
      trending.push_back(record(next_id_++));
    }
    reply["data"] = {{"most_watched", most}, {"trending", trending}};
  } else if (endpoint == "profile") {
    reply["user"] = {{"username", "chaos"}, {"credits", 100}};
    Json owned = Json::array();
    for (int i = 0; i < count; ++i) {
      owned.push_back({{"id", pick(40)}, {"title", "Kupiony"}, {"purchase_date", "2026-12-18"}});
    }
    reply["my_movies"] = owned;
  } else if (endpoint == "purchase") {
    reply["already_owned"] = chance(30);
    reply["new_balance"] = 90;
    reply["message"] = "Zakup zakończony powodzeniem.";
  } else if (endpoint == "stream") {
    reply["movie"] = {{"stream_url", "http://127.0.0.1:9/clip.webm"}, {"title", "Film"}};
  } else {
    reply["message"] = "Wysłano instrukcję resetu hasła.";
  }
  return reply;
}

// Walks down a random path and replaces one value on it. An object is either entered further or
// has a member replaced, a non-empty array is entered, and a scalar, an empty container or
// anything at depth 4 is replaced whole. A reply from good_reply() has at least its status, so its
// root stays an object.
void BadReplies::spoil(Json& value, int depth) {
  if (value.is_object() && !value.empty() && depth < 4) {
    auto member = value.begin();
    std::advance(member, pick(static_cast<int>(value.size())));
    if (chance(50)) {
      spoil(*member, depth + 1);
    } else {
      *member = odd_value();
    }
    return;
  }
  if (value.is_array() && !value.empty() && depth < 4) {
    spoil(value[static_cast<std::size_t>(pick(static_cast<int>(value.size())))], depth + 1);
    return;
  }
  value = odd_value();
}

FakeService::Reply BadReplies::transport(std::string body, const std::string& content_type) {
  FakeService::Reply reply;
  reply.content_type = content_type;
  switch (pick(10)) {
    case 0: {  // a status of another class
      static const int kStatuses[] = {201, 204, 301, 304, 400, 401, 403, 404, 418,
                                      429, 500, 502, 503, 504, 599, 299, 399};
      reply.status = kStatuses[pick(static_cast<int>(std::size(kStatuses)))];
      reply.body = std::move(body);
      return reply;
    }
    case 1:  // a slow drip, each piece well within the wait for data
      // At most 8 pieces of 64 bytes are made, so the reply holds no more than the first 512 bytes
      // and the pauses can't add up without limit.
      for (std::size_t at = 0; at < body.size() && reply.chunks.size() < 8; at += 64) {
        reply.chunks.push_back(body.substr(at, 64));
      }
      // An empty body yields no piece in the loop; one empty piece keeps the list of chunks from
      // being empty.
      if (reply.chunks.empty()) reply.chunks.push_back(body);
      reply.chunk_pause = std::chrono::milliseconds(5 + pick(40));
      return reply;
    case 2:  // cut short: the connection ends in the middle of the body
      reply.chunks.push_back(body.substr(0, body.size() / 2));
      reply.cut_short = true;
      return reply;
    case 3:  // the headers, then a wait for data longer than the client waits
      reply.chunks = {body.substr(0, body.size() / 3), body.substr(body.size() / 3)};
      reply.chunk_pause = std::chrono::milliseconds(300);
      return reply;
    default: reply.body = std::move(body); return reply;
  }
}

// Of twelve draws, five replace or inflate the whole body, three spoil one to three places in a
// good reply, and four leave it sound. Even a sound body can still be damaged by transport().
FakeService::Reply BadReplies::api_reply(const std::string& endpoint) {
  std::string body;
  switch (pick(12)) {
    case 0: body = nested(300 + pick(2000)); break;
    case 1: body = kInvalidUtf8; break;
    case 2: body = "<html>Błąd serwera</html>"; break;
    case 3: body = good_reply(endpoint, 2000 + pick(20'000)).dump(); break;  // huge arrays
    case 4: body = odd_value().dump(); break;
    case 5:
    case 6:
    case 7: {
      Json reply = good_reply(endpoint);
      for (int spoils = 1 + pick(3); spoils > 0; --spoils) spoil(reply);
      body = reply.dump(-1, ' ', false, Json::error_handler_t::replace);
      break;
    }
    default: body = good_reply(endpoint).dump(); break;
  }
  return transport(std::move(body), "application/json");
}

FakeService::Reply BadReplies::image_reply() {
  // The start of a real JPEG, cut anywhere.
  static constexpr char kJpegBytes[] =
      "\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xdb\x00\x43\x00";
  // The bytes include zeros, so the length is given explicitly, less the literal's terminator. The
  // draw below stays under the full size, so at least the last byte is cut off.
  static const std::string kJpegStart(kJpegBytes, sizeof(kJpegBytes) - 1);
  std::string body;
  switch (pick(6)) {
    case 0:
      body =
          kJpegStart.substr(0, static_cast<std::size_t>(pick(static_cast<int>(kJpegStart.size()))));
      break;
    case 1: body = png_bomb_header(); break;
    case 2: body = "GIF89a" + std::string(static_cast<std::size_t>(pick(4096)), '\x2c'); break;
    case 3:
      body = std::string(static_cast<std::size_t>(pick(20'000)), static_cast<char>(pick(256)));
      break;
    case 4: body.clear(); break;
    default: body = "<html>nie ma</html>"; break;
  }
  // The declared type is image/jpeg whatever was drawn, so the header tells the client nothing
  // about the bytes.
  return transport(std::move(body), "image/jpeg");
}

}  // namespace nuvelta::testing
