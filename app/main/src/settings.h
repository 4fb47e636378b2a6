#pragma once
// The program's settings key and the addresses it opens.
//
// Values under the local machine's key are the deployment's (AppPath, IHome, ISupport, ...);
// the program never writes there. The two choices the user makes for the whole program, the
// language (CurLang) and the skin (CurSkin), are read from the user's key first and, when the
// user has none, from the machine's; a change is written to the user's key only, so a user
// who cannot write the machine's settings keeps the choice.
//
// Addresses from settings and from messages are opened only when they are http, https or
// mailto addresses; anything else (a local path, another scheme, a malformed text) is refused.
#include <QString>
#include <QUrl>

namespace orb {

// Software\Corvana\Clipwave\, on both roots.
inline constexpr const char* kSettingsKey = "Software\\Corvana\\Clipwave\\";

// The deployment's page addresses, used when the machine's key holds none (IHome, ISupport).
inline constexpr const char* kDefaultHomePage = "https://corvana.example/";
inline constexpr const char* kDefaultSupportPage = "https://corvana.example/support/";
inline constexpr const char* kDefaultProtectedDvdPage = "https://corvana.example/support/protected-dvd/";
inline constexpr const char* kSupportMailAddress = "support@corvana.example";

// A user choice: the user's value, else the machine's, else def.
int ReadUserChoice(const char* name, int def);
// Stores a user choice under the user's key.
void WriteUserChoice(const char* name, int value);
// A string of the machine's key, def when absent.
QString ReadMachineString(const char* name, const QString& def);
// The installation folder (AppPath of the machine's key) with its trailing '/'; the program's
// own folder when the key holds none, an empty one or one of another type, since the
// program's relative names are joined to it and must never resolve against the current folder.
QString ReadAppPath();

// The address as a URL when it is an http or https address with a host, or a mailto address;
// an empty URL otherwise.
QUrl SafeAddress(const QString& address);
// Opens a safe address in the desktop's browser or mail program; false for a refused address
// and when the desktop fails.
bool OpenAddress(const QString& address);
// A mailto address for the recipient with the subject and body percent-encoded; an empty URL
// for a recipient that is no plain mail address.
QUrl MailtoAddress(const QString& recipient, const QString& subject, const QString& body);

}  // namespace orb
