// nuvelta_go_peer: the three operations of api.php that the load benchmark
// compares (login, movies, profile), written the way a team would usually
// write such a service in Go: net/http, database/sql with go-sqlite3 (WAL,
// prepared statements, a pool of 64 readers and one writer), argon2id from
// golang.org/x/crypto. It serves the database that nuvelta_server made (the
// same accounts, password hashes, sessions and catalogue), so that both
// answer the same requests from the same data.
//
//	nuvelta_go_peer -db FILE -listen 127.0.0.1:8090
//
// It prints "nuvelta_go_peer listening on http://HOST:PORT/api.php" once it
// takes requests, and stops on SIGINT or SIGTERM.
package main

import (
	"context"
	"crypto/rand"
	"crypto/subtle"
	"database/sql"
	"encoding/base64"
	"encoding/hex"
	"encoding/json"
	"flag"
	"fmt"
	"log"
	"net"
	"net/http"
	"os"
	"os/signal"
	"runtime"
	"strconv"
	"strings"
	"syscall"
	"time"

	_ "github.com/mattn/go-sqlite3"
	"golang.org/x/crypto/argon2"
	"golang.org/x/crypto/blake2b"
)

const (
	sessionLifetime = 24 * time.Hour
	maxBody         = 64 << 10
	defaultLimit    = 10
	maxLimit        = 50
)

type peer struct {
	read  *sql.DB
	write *sql.DB
	// Each argon2id check takes 64 MiB: at most one per core at a time.
	checks chan struct{}

	movieCount *sql.Stmt
	moviePage  *sql.Stmt
	findLogin  *sql.Stmt
	session    *sql.Stmt
	owned      *sql.Stmt
	addSession *sql.Stmt
	countViews *sql.Stmt
}

type reply map[string]any

func errorReply(message string) reply {
	return reply{"status": "error", "message": message}
}

func must(statement *sql.Stmt, err error) *sql.Stmt {
	if err != nil {
		log.Fatal(err)
	}
	return statement
}

func openPeer(file string) *peer {
	dsn := "file:" + file + "?_journal_mode=WAL&_busy_timeout=10000&_synchronous=NORMAL&_foreign_keys=1"
	read, err := sql.Open("sqlite3", dsn)
	if err != nil {
		log.Fatal(err)
	}
	read.SetMaxOpenConns(64)
	read.SetMaxIdleConns(64)
	write, err := sql.Open("sqlite3", dsn+"&_txlock=immediate")
	if err != nil {
		log.Fatal(err)
	}
	write.SetMaxOpenConns(1)
	p := &peer{read: read, write: write, checks: make(chan struct{}, runtime.NumCPU())}
	p.movieCount = must(read.Prepare("SELECT COUNT(*) FROM movies"))
	p.moviePage = must(read.Prepare("SELECT id, title, description, genre, cost, plays, views, " +
		"poster, poster_absolute FROM movies ORDER BY id LIMIT ? OFFSET ?"))
	p.findLogin = must(read.Prepare("SELECT id, username, credits, password_hash FROM users " +
		"WHERE username = ?1 OR email = ?1 ORDER BY username = ?1 DESC LIMIT 1"))
	p.session = must(read.Prepare("SELECT users.id, users.username, users.credits FROM sessions " +
		"JOIN users ON users.id = sessions.user_id WHERE sessions.token_hash = ? AND sessions.expires_at > ?"))
	p.owned = must(read.Prepare("SELECT movies.id, movies.title, purchases.purchased_at FROM purchases " +
		"JOIN movies ON movies.id = purchases.movie_id WHERE purchases.user_id = ? ORDER BY purchases.id"))
	p.addSession = must(write.Prepare("INSERT INTO sessions (token_hash, user_id, expires_at, started) " +
		"VALUES (?, ?, ?, ?)"))
	p.countViews = must(write.Prepare("UPDATE movies SET views = views + 1 WHERE id IN " +
		"(SELECT id FROM movies ORDER BY id LIMIT ? OFFSET ?)"))
	return p
}

// A hash in libsodium's text form: $argon2id$v=19$m=65536,t=2,p=1$SALT$HASH.
func verifyPassword(encoded, password string) bool {
	parts := strings.Split(encoded, "$")
	if len(parts) != 6 || parts[1] != "argon2id" || parts[2] != "v=19" {
		return false
	}
	var memory, time uint32
	var threads uint8
	if _, err := fmt.Sscanf(parts[3], "m=%d,t=%d,p=%d", &memory, &time, &threads); err != nil {
		return false
	}
	salt, err := base64.RawStdEncoding.DecodeString(parts[4])
	if err != nil {
		return false
	}
	want, err := base64.RawStdEncoding.DecodeString(parts[5])
	if err != nil {
		return false
	}
	got := argon2.IDKey([]byte(password), salt, time, memory, threads, uint32(len(want)))
	return subtle.ConstantTimeCompare(got, want) == 1
}

func tokenDigest(token string) []byte {
	digest := blake2b.Sum256([]byte(token))
	return digest[:]
}

func bearer(request *http.Request) (string, bool) {
	header := request.Header.Get("Authorization")
	if len(header) < 7 || !strings.EqualFold(header[:7], "bearer ") {
		return "", false
	}
	token := strings.ToLower(strings.TrimSpace(header[7:]))
	if len(token) != 64 {
		return "", false
	}
	if _, err := hex.DecodeString(token); err != nil {
		return "", false
	}
	return token, true
}

type user struct {
	ID       int64  `json:"-"`
	Username string `json:"username"`
	Credits  int64  `json:"credits"`
}

func (p *peer) caller(ctx context.Context, request *http.Request) (*user, bool) {
	token, ok := bearer(request)
	if !ok {
		return nil, request.Header.Get("Authorization") != ""
	}
	var u user
	err := p.session.QueryRowContext(ctx, tokenDigest(token), time.Now().Unix()).
		Scan(&u.ID, &u.Username, &u.Credits)
	if err != nil {
		return nil, true
	}
	return &u, true
}

func (p *peer) login(ctx context.Context, request *http.Request) reply {
	var body struct {
		Username string `json:"username"`
		Password string `json:"password"`
	}
	if err := json.NewDecoder(http.MaxBytesReader(nil, request.Body, maxBody)).Decode(&body); err != nil {
		return errorReply("Nieprawidłowe dane żądania: oczekiwano obiektu JSON.")
	}
	if body.Username == "" || body.Password == "" {
		return errorReply("Podaj nazwę użytkownika (lub adres e-mail) i hasło.")
	}
	var u user
	var hash string
	err := p.findLogin.QueryRowContext(ctx, body.Username).Scan(&u.ID, &u.Username, &u.Credits, &hash)
	if err == sql.ErrNoRows {
		return errorReply("Nieprawidłowa nazwa użytkownika lub hasło.")
	} else if err != nil {
		return errorReply("Wystąpił błąd serwera. Spróbuj ponownie za chwilę.")
	}
	p.checks <- struct{}{}
	matches := verifyPassword(hash, body.Password)
	<-p.checks
	if !matches {
		return errorReply("Nieprawidłowa nazwa użytkownika lub hasło.")
	}
	raw := make([]byte, 32)
	if _, err := rand.Read(raw); err != nil {
		return errorReply("Wystąpił błąd serwera. Spróbuj ponownie za chwilę.")
	}
	token := hex.EncodeToString(raw)
	now := time.Now()
	if _, err := p.addSession.ExecContext(ctx, tokenDigest(token), u.ID,
		now.Add(sessionLifetime).Unix(), now.UnixMicro()); err != nil {
		return errorReply("Wystąpił błąd serwera. Spróbuj ponownie za chwilę.")
	}
	return reply{"status": "ok", "message": "Zalogowano pomyślnie.", "token": token, "user": u}
}

func (p *peer) movies(ctx context.Context, request *http.Request) reply {
	query := request.URL.Query()
	page := int64(1)
	if text := query.Get("page"); text != "" {
		value, err := strconv.ParseInt(text, 10, 64)
		if err != nil || value < 1 {
			return errorReply("Nieprawidłowy numer strony: podaj dodatnią liczbę całkowitą.")
		}
		page = value
	}
	limit := int64(defaultLimit)
	if value, err := strconv.ParseInt(query.Get("limit"), 10, 64); err == nil {
		limit = min(max(value, 1), maxLimit)
	}
	var total int64
	if err := p.movieCount.QueryRowContext(ctx).Scan(&total); err != nil {
		return errorReply("Wystąpił błąd serwera. Spróbuj ponownie za chwilę.")
	}
	offset := (page - 1) * limit
	data := []reply{}
	if offset < total {
		rows, err := p.moviePage.QueryContext(ctx, limit, offset)
		if err != nil {
			return errorReply("Wystąpił błąd serwera. Spróbuj ponownie za chwilę.")
		}
		for rows.Next() {
			var id, cost, plays, views, absolute int64
			var title, description, genre, poster string
			if err := rows.Scan(&id, &title, &description, &genre, &cost, &plays, &views, &poster,
				&absolute); err != nil {
				rows.Close()
				return errorReply("Wystąpił błąd serwera. Spróbuj ponownie za chwilę.")
			}
			movie := reply{"id": id, "title": title, "description": description, "genre": genre,
				"cost": cost, "plays": plays, "views": views + 1}
			if poster != "" {
				if absolute != 0 {
					poster = "http://" + request.Host + "/" + poster
				}
				movie["poster_url"] = poster
			}
			data = append(data, movie)
		}
		rows.Close()
		p.countViews.ExecContext(ctx, limit, offset)
	}
	pages := max((total+limit-1)/limit, 1)
	return reply{"status": "ok", "data": data, "pagination": reply{"current_page": page,
		"total_pages": pages, "per_page": limit, "has_next_page": page < pages}}
}

func (p *peer) profile(ctx context.Context, u *user) reply {
	rows, err := p.owned.QueryContext(ctx, u.ID)
	if err != nil {
		return errorReply("Wystąpił błąd serwera. Spróbuj ponownie za chwilę.")
	}
	defer rows.Close()
	owned := []reply{}
	for rows.Next() {
		var id int64
		var title, date string
		if err := rows.Scan(&id, &title, &date); err != nil {
			return errorReply("Wystąpił błąd serwera. Spróbuj ponownie za chwilę.")
		}
		owned = append(owned, reply{"id": id, "title": title, "purchase_date": date})
	}
	return reply{"status": "ok", "user": u, "my_movies": owned}
}

func (p *peer) ServeHTTP(writer http.ResponseWriter, request *http.Request) {
	if request.URL.Path != "/api.php" {
		http.NotFound(writer, request)
		return
	}
	var out reply
	ctx := request.Context()
	switch endpoint := request.URL.Query().Get("endpoint"); {
	case request.Method != http.MethodPost:
		out = errorReply("Operacje wywołuje się metodą POST.")
	case endpoint == "login":
		out = p.login(ctx, request)
	case endpoint == "movies":
		out = p.movies(ctx, request)
	case endpoint == "profile":
		if u, _ := p.caller(ctx, request); u != nil {
			out = p.profile(ctx, u)
		} else {
			out = errorReply("Ta operacja wymaga zalogowania. Zaloguj się.")
		}
	default:
		out = errorReply("Nieznana operacja.")
	}
	body, _ := json.Marshal(out)
	writer.Header().Set("Content-Type", "application/json; charset=utf-8")
	writer.Header().Set("Cache-Control", "no-store")
	writer.Header().Set("Content-Length", strconv.Itoa(len(body)))
	writer.Write(body)
}

func min(a, b int64) int64 {
	if a < b {
		return a
	}
	return b
}

func max(a, b int64) int64 {
	if a > b {
		return a
	}
	return b
}

func main() {
	database := flag.String("db", "", "the database nuvelta_server made")
	listen := flag.String("listen", "127.0.0.1:0", "address and port to listen on")
	flag.Parse()
	if *database == "" {
		fmt.Fprintln(os.Stderr, "nuvelta_go_peer: -db FILE is needed")
		os.Exit(2)
	}
	p := openPeer(*database)
	listener, err := net.Listen("tcp", *listen)
	if err != nil {
		log.Fatal(err)
	}
	server := &http.Server{Handler: p, ReadHeaderTimeout: 10 * time.Second,
		IdleTimeout: 5 * time.Second}
	fmt.Printf("nuvelta_go_peer listening on http://%s/api.php\n", listener.Addr())
	stop := make(chan os.Signal, 1)
	signal.Notify(stop, syscall.SIGINT, syscall.SIGTERM)
	go func() {
		<-stop
		ctx, cancel := context.WithTimeout(context.Background(), 2*time.Second)
		defer cancel()
		server.Shutdown(ctx)
	}()
	if err := server.Serve(listener); err != http.ErrServerClosed {
		log.Fatal(err)
	}
}
