/*
 * Hands one parsed reply to the client's reply readers and text builders and throws their results
 * away, so what counts is only that the calls return. read_every_way passes the same const reply
 * to one group after another, whatever operation it might have answered, so each group also meets
 * shapes meant for the others. Two of the groups walk the whole value recursively, and the rest
 * follow the path a real answer takes from its reading to the shown texts or the next request.
 */
#include "readers.h"

#include <QString>

#include "account/profile_reply.h"
#include "app/userbar.h"
#include "catalogue/filters.h"
#include "tiles/movie.h"
#include "catalogue/paging.h"
#include "hot/hot_lists.h"
#include "hot/hot_texts.h"
#include "service/api_request.h"
#include "service/json_text.h"
#include "service/media_url.h"
#include "service/reply.h"
#include "title/action_replies.h"
#include "title/playback.h"
#include "title/title_texts.h"

namespace nuvelta::fuzzing {

namespace {

// Every value of the reply, whatever its depth, through the readings that
// take any value.
void read_values(const Json& value) {
  (void)is_empty_value(value);
  (void)json_text(value);
  (void)read_whole_number(value);
  (void)id_key(value);
  (void)build_media_url(value, "http://127.0.0.1:8080/api.php");
  // The recursion ends at scalars and empty containers; for an object the loop yields member
  // values, not their keys.
  if (value.is_object() || value.is_array()) {
    for (const Json& member : value) read_values(member);
  }
}

void read_envelope(const Json& reply) {
  // The envelope functions take an optional because a body may fail to parse; here it is always
  // filled.
  const std::optional<Json> present(reply);
  (void)is_success(present);
  (void)failure_text(present, QStringLiteral("Błąd"));
  (void)message_or(present, QStringLiteral("Błąd"));
  (void)success_line(reply);
}

void read_login(const Json& reply) {
  const std::optional<std::string> token = token_from_reply(reply);
  if (token) (void)token_problem(*token);
  const LoginReading reading = read_login_reply(reply);
  (void)user_bar_texts(true, reading.user);
  (void)build_api_request("profile", std::nullopt, reading.token);
}

void read_catalogue(const Json& reply) {
  // The last page number is the largest signed 64-bit value, where adding one would overflow; 1
  // and 2 are a first page and one that has a page before it.
  for (const long long page : {1LL, 2LL, 9'223'372'036'854'775'807LL}) {
    const PageReading reading = read_movies_reply(reply, page, 5);
    (void)pagination_line(page, reading);
    (void)paging_error_line(page, reading.current_page);
    (void)page_status_text(reading);
    // The loop below dereferences data, so a null pointer is skipped as well as a reported fault.
    if (reading.fault != PageReading::Fault::None || reading.data == nullptr) continue;
    std::vector<MovieRef> movies;
    IdSet ids;
    for (const Json& record : *reading.data) {
      MovieRef movie = make_movie(record);
      // The identity has to be taken before the move in the next line, which may leave movie
      // empty.
      ids.insert(movie->identity());
      movies.push_back(std::move(movie));
    }
    (void)loaded_page_line(reading, reading.data->size(), static_cast<int>(movies.size()));
    (void)genre_options_for(movies);
    (void)filter_movies(movies, QStringLiteral("a"), kAllGenres);
    (void)build_api_request("movies", reply, std::nullopt);
  }
}

void read_profile(const Json& reply) {
  const std::optional<ProfileReading> reading = read_profile_reply(reply);
  if (reading) (void)user_bar_texts(true, reading->user);
}

void read_hot(const Json& reply) {
  const HotReading reading = read_hot_reply(reply);
  if (reading.fault != HotReading::Fault::None) (void)hot_refused_line(reading);
  for (const Json* list : {reading.most_watched, reading.trending}) {
    if (list == nullptr) continue;
    // Records of both lists are read with both counters, so each also meets the counter its own
    // row does not show.
    for (const Json& record : *list) {
      (void)hot_tile_texts(record, "plays");
      (void)hot_tile_texts(record, "views");
    }
  }
}

// The purchase and the stream, and what would be handed to the player or
// the browser.
void read_title_actions(const Json& reply) {
  const std::optional<Json> present(reply);
  (void)read_purchase_reply(present);
  const StreamReading stream = read_stream_reply(present);
  // The same address is judged with and without a player present, as that choice does not come
  // from the reply.
  for (const bool player_found : {true, false}) (void)playback_way(player_found, stream.stream_url);
  (void)player_command(QStringLiteral("/usr/bin/vlc"), stream.stream_url, stream.title);
  (void)browser_url(stream.stream_url);
  (void)movie_id_of(reply);
}

// Every value as the record of a details window.
void read_details(const Json& value) {
  (void)details_texts(value);
  if (value.is_object() || value.is_array()) {
    for (const Json& member : value) read_details(member);
  }
}

}  // namespace

void read_every_way(const Json& reply) {
  read_envelope(reply);
  read_login(reply);
  read_catalogue(reply);
  read_profile(reply);
  read_hot(reply);
  read_title_actions(reply);
  read_details(reply);
  read_values(reply);
}

}  // namespace nuvelta::fuzzing
