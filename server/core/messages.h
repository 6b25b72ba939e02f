/*
 * Fixed sentences grouped by the point at which a request is answered: naming the operation,
 * refusal before reading, login and reset, listing, session, and a single film. They are inline
 * constexpr views of literals, so several source files can include them without clashing
 * definitions, and the text lives as long as the program. Nothing is filled in at run time, so no
 * sentence can quote a limit or a value.
 */
#pragma once

// What the service tells the user, in Polish. The client shows these as they
// are, so they are whole sentences.

#include <string_view>

namespace nuvelta::server::messages {

inline constexpr std::string_view kMissingEndpoint = "Nie podano nazwy operacji.";
inline constexpr std::string_view kUnknownEndpoint = "Nieznana operacja.";
inline constexpr std::string_view kUsePost = "Operacje wywołuje się metodą POST.";
inline constexpr std::string_view kMalformedBody =
    "Nieprawidłowe dane żądania: oczekiwano obiektu JSON.";
// Gives no cause, so details of the fault have to be recorded elsewhere.
inline constexpr std::string_view kInternal = "Wystąpił błąd serwera. Spróbuj ponownie za chwilę.";

// Requests refused before they are read in full.
inline constexpr std::string_view kBadRequest = "Nieprawidłowe żądanie.";
inline constexpr std::string_view kBodyTooLarge = "Żądanie jest za duże.";
inline constexpr std::string_view kUriTooLong = "Adres żądania jest za długi.";
inline constexpr std::string_view kHeadTooLarge = "Nagłówki żądania są za duże.";
inline constexpr std::string_view kEncodedBody =
    "Serwer nie przyjmuje skompresowanej treści żądania.";
inline constexpr std::string_view kLengthRequired =
    "Żądanie musi podawać długość treści (Content-Length).";
inline constexpr std::string_view kTooSlow =
    "Żądanie nie dotarło w całości na czas. Spróbuj ponownie.";
inline constexpr std::string_view kBusy = "Serwer jest przeciążony. Spróbuj ponownie za chwilę.";
inline constexpr std::string_view kNotJson =
    "Nieprawidłowe żądanie: treść musi mieć typ application/json.";

inline constexpr std::string_view kLoginMissing =
    "Podaj nazwę użytkownika (lub adres e-mail) i hasło.";
// Names both the user name and the password, so the answer does not tell which of them was wrong.
inline constexpr std::string_view kLoginFailed = "Nieprawidłowa nazwa użytkownika lub hasło.";
inline constexpr std::string_view kLoginOk = "Zalogowano pomyślnie.";
// About the load on the server, hence "in a moment"; kTooManyLogins is about one account and asks
// for a few minutes.
inline constexpr std::string_view kLoginBusy =
    "Serwer sprawdza teraz zbyt wiele logowań. Spróbuj ponownie za chwilę.";
inline constexpr std::string_view kTooManyLogins =
    "Na to konto zalogowano się zbyt wiele razy w krótkim czasie. Spróbuj ponownie za kilka "
    "minut.";
inline constexpr std::string_view kLogoutOk = "Wylogowano.";

inline constexpr std::string_view kEmailMissing = "Podaj adres e-mail.";
inline constexpr std::string_view kEmailTooLong = "Adres e-mail jest za długi.";
// Worded with "if", so that it holds whether or not an account has the address and does not reveal
// which.
inline constexpr std::string_view kResetRequested =
    "Jeśli konto z tym adresem istnieje, wyślemy na nie instrukcję ustawienia nowego hasła.";
inline constexpr std::string_view kTooManyResets =
    "Wysłano już zbyt wiele próśb o nowe hasło. Spróbuj ponownie za kilka minut.";

inline constexpr std::string_view kBadPage =
    "Nieprawidłowy numer strony: podaj dodatnią liczbę całkowitą.";
inline constexpr std::string_view kBadLimit =
    "Nieprawidłowa liczba filmów na stronie: podaj liczbę całkowitą.";
inline constexpr std::string_view kBadQuery = "Nieprawidłowe parametry w adresie żądania.";
inline constexpr std::string_view kMembersOnly =
    "Katalog jest dostępny tylko dla zalogowanych użytkowników. Zaloguj się.";

inline constexpr std::string_view kLoginRequired = "Ta operacja wymaga zalogowania. Zaloguj się.";
// One sentence for both an expired and an invalid session; kLoginRequired only asks for a login.
inline constexpr std::string_view kSessionInvalid =
    "Sesja wygasła lub jest nieprawidłowa. Zaloguj się ponownie.";

inline constexpr std::string_view kBadMovieId = "Nieprawidłowy identyfikator filmu.";
inline constexpr std::string_view kNoSuchMovie = "Nie znaleziono takiego filmu.";
// Says that no points were taken, so that a repeated purchase does not look like a second charge.
inline constexpr std::string_view kAlreadyOwned = "Masz już ten film. Nie pobrano punktów.";
inline constexpr std::string_view kNotOwned = "Najpierw kup ten film, aby go obejrzeć.";

}  // namespace nuvelta::server::messages
