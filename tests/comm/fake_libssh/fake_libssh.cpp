// A stand-in for libssh, loaded in its place by the test beside it: every
// step of a call succeeds at once over the socket the caller connected, and
// the session channel plays one ending. The line's first look at the
// board's output finds nothing; while it looks at the error stream, the
// board's last bytes come in together with its EOF and its close (as
// libssh takes in every packet the socket holds on any read), so that read
// reports the end while the output stream still holds the bytes.
#include <libssh/libssh.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct fake {
  int fd = -1;
  bool connected = false;
  int stdout_reads = 0;
  std::string output;  // what the board's output stream holds
  bool remote_eof = false;
  bool closed = false;
};
fake board;

// Stand-ins for the library's opaque handles.
char session_handle, channel_handle, key_handle;

}  // namespace

extern "C" {

ssh_session ssh_new(void) {
  board = fake{};
  return reinterpret_cast<ssh_session>(&session_handle);
}
void ssh_free(ssh_session) {}
int ssh_options_set(ssh_session, enum ssh_options_e type, const void* value) {
  if (type == SSH_OPTIONS_FD) board.fd = *static_cast<const int*>(value);
  return SSH_OK;
}
int ssh_connect(ssh_session) {
  board.connected = true;
  return SSH_OK;
}
void ssh_disconnect(ssh_session) { board.connected = false; }
int ssh_is_connected(ssh_session) { return board.connected ? 1 : 0; }
const char* ssh_get_error(void*) { return "stand-in"; }
socket_t ssh_get_fd(ssh_session) { return board.fd; }

int ssh_get_server_publickey(ssh_session, ssh_key* key) {
  *key = reinterpret_cast<ssh_key>(&key_handle);
  return SSH_OK;
}
void ssh_key_free(ssh_key) {}
enum ssh_keytypes_e ssh_key_type(const ssh_key) { return SSH_KEYTYPE_ED25519; }
const char* ssh_key_type_to_char(enum ssh_keytypes_e) { return "ssh-ed25519"; }
int ssh_get_publickey_hash(const ssh_key, enum ssh_publickey_hash_type, unsigned char** hash, size_t* len) {
  *hash = static_cast<unsigned char*>(calloc(32, 1));
  *len = 32;
  return SSH_OK;
}
char* ssh_get_fingerprint_hash(enum ssh_publickey_hash_type, unsigned char*, size_t) {
  return strdup("SHA256:stand-in");
}
void ssh_clean_pubkey_hash(unsigned char** hash) {
  free(*hash);
  *hash = nullptr;
}
void ssh_string_free_char(char* s) { free(s); }
enum ssh_known_hosts_e ssh_session_is_known_server(ssh_session) { return SSH_KNOWN_HOSTS_OK; }
int ssh_session_update_known_hosts(ssh_session) { return SSH_OK; }
int ssh_known_hosts_parse_line(const char*, const char*, struct ssh_knownhosts_entry** entry) {
  *entry = nullptr;
  return SSH_ERROR;
}
void ssh_knownhosts_entry_free(struct ssh_knownhosts_entry*) {}

int ssh_userauth_none(ssh_session, const char*) { return SSH_AUTH_SUCCESS; }
int ssh_userauth_list(ssh_session, const char*) { return 0; }
int ssh_pki_import_privkey_file(const char*, const char*, ssh_auth_callback, void*, ssh_key*) { return SSH_ERROR; }
int ssh_userauth_publickey(ssh_session, const char*, const ssh_key) { return SSH_AUTH_DENIED; }
int ssh_userauth_agent(ssh_session, const char*) { return SSH_AUTH_DENIED; }
int ssh_userauth_password(ssh_session, const char*, const char*) { return SSH_AUTH_DENIED; }
int ssh_userauth_kbdint(ssh_session, const char*, const char*) { return SSH_AUTH_DENIED; }
int ssh_userauth_kbdint_getnprompts(ssh_session) { return 0; }
const char* ssh_userauth_kbdint_getprompt(ssh_session, unsigned int, char*) { return ""; }
int ssh_userauth_kbdint_setanswer(ssh_session, unsigned int, const char*) { return SSH_ERROR; }

ssh_channel ssh_channel_new(ssh_session) { return reinterpret_cast<ssh_channel>(&channel_handle); }
int ssh_channel_open_session(ssh_channel) { return SSH_OK; }
int ssh_channel_request_pty_size(ssh_channel, const char*, int, int) { return SSH_OK; }
int ssh_channel_request_shell(ssh_channel) { return SSH_OK; }
int ssh_channel_request_send_break(ssh_channel, uint32_t) { return SSH_OK; }
int ssh_channel_is_open(ssh_channel) { return board.closed ? 0 : 1; }
int ssh_channel_close(ssh_channel) {
  board.closed = true;
  return SSH_OK;
}
void ssh_channel_free(ssh_channel) {}
uint32_t ssh_channel_window_size(ssh_channel) { return 1 << 20; }
int ssh_channel_write(ssh_channel, const void*, uint32_t len) { return static_cast<int>(len); }
int ssh_channel_poll(ssh_channel, int) { return 0; }
// As libssh: no EOF while either stream still holds bytes.
int ssh_channel_is_eof(ssh_channel) { return board.remote_eof && board.output.empty() ? 1 : 0; }
int ssh_channel_is_closed(ssh_channel) { return board.closed ? 1 : 0; }

int ssh_channel_read_nonblocking(ssh_channel, void* dest, uint32_t count, int is_stderr) {
  if (is_stderr) {
    // The packets come in: the last output, the EOF, the close.
    if (!board.remote_eof) {
      board.output = "the board's last words";
      board.remote_eof = true;
      board.closed = true;
    }
    return SSH_EOF;  // the error stream is empty and the board is at its end
  }
  ++board.stdout_reads;
  if (!board.output.empty()) {
    size_t n = std::min<size_t>(count, board.output.size());
    memcpy(dest, board.output.data(), n);
    board.output.erase(0, n);
    return static_cast<int>(n);
  }
  return board.remote_eof ? SSH_EOF : 0;
}

}  // extern "C"
