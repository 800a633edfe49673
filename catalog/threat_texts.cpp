/*
 * Maps a threat's category, level and advice type to the fixed English texts shown to the user,
 * and derives a level from the category when the catalog gives none. Every lookup compares LCase
 * of the category with exact names written in lower case, so a category matches a table entry or
 * rule only when the two compare equal. Levels run 1 to 5 and index two parallel five-entry arrays
 * at level minus one. The advice choice tests category names first, then falls back to advice type
 * and level, and returns an empty string when no branch picks a text.
 */
#include "catalog/threat_texts.h"

#include <array>
#include <utility>

#include "base/text.h"

namespace vornex::modThreats {
namespace {

// Shared by the "adware" and "commercial adware" entries, so both categories show the same text.
constexpr std::string_view kAdwareDescription =
    "Adware is generally software that displays advertisements. It usually comes bundled with "
    "free programs, and many adware programs also track the sites you visit in order to choose "
    "which advertisements to show, using your computer's resources and your Internet connection "
    "while they run.";

// Maps a lower-case category key to its description; LookupCategoryDescription scans it from the
// start and returns the first exact match. The keys are distinct, so the order changes no result.
// The "stealth loader" entry has an empty text, so that category reads the same as one not listed
// at all.
constexpr std::pair<std::string_view, std::string_view> kCategoryDescriptions[] = {
    {"adware", kAdwareDescription},
    {"adware bundler",
     "A Bundler is a software program that installs adware on your computer, often without "
     "asking and often together with a program you chose to install. Once it has run, several "
     "advertising programs may be present that you never agreed to, each displaying "
     "advertisements or reporting on your browsing."},
    {"aol exploit",
     "An AOL exploit is a Trojan program that targets users of the America Online service. It "
     "may steal the member's screen name and password, send messages in the member's name or "
     "disrupt the session, and it usually arrives disguised as a useful add-on or as a file sent "
     "by another member."},
    {"backdoor",
     "A backdoor is a means of access to a computer program that bypasses the normal security "
     "mechanisms. A backdoor installed by spyware or a Trojan lets an attacker enter your "
     "computer over the network without your knowledge, read or change your files and install "
     "further software."},
    {"browser hijacker",
     "Browser hijackers are malicious programs that change your web browser's settings without "
     "your permission, such as the start page, the search page or the error pages, and redirect "
     "your browsing to sites of their own choosing. Many of them restore their changes each time "
     "you put the settings back."},
    {"browser plug-in",
     "A browser plug-in is an application that can be installed within a user's web browser. "
     "Many plug-ins add useful features, but some watch the pages you visit, display "
     "advertisements or send information about your browsing to a third party, and they run "
     "every time the browser starts."},
    {"commercial",
     "A commercial application is software that can be purchased from a software vendor for a "
     "purpose such as monitoring or remote access. While legitimate in itself, it can be "
     "installed by another person to watch what you do on your computer without your "
     "knowledge."},
    {"commercial adware", kAdwareDescription},
    {"commercial key logger",
     "A commercial key logger is a program that is installed by a user of a computer to record "
     "every keystroke typed on it, and often the programs used and the sites visited. It is sold "
     "for monitoring, but when someone else installs it on your computer it can capture your "
     "passwords, messages and other private information."},
    {"commercial rat",
     "A commercial remote administration Tool (RAT) is software that is sold to let a computer "
     "be controlled over a network. In the hands of anyone other than the owner of the computer "
     "it gives full control over the machine, its files and its programs, often without any "
     "visible sign that it is running."},
    {"commercial remote control",
     "Yourself or your administrator for the purpose of managing a computer remotely may have "
     "installed this commercial remote control software. It lets another computer see the "
     "screen and use the keyboard and mouse of this one; if you did not install it, someone "
     "else may be able to control your computer."},
    {"cookie",
     "Spyware cookies are designed to be shared among multiple unrelated sites so that an "
     "advertising or tracking company can follow you from site to site. Over time they build a "
     "profile of your browsing habits, which may be used to target advertisements or be sold to "
     "third parties."},
    {"dialer",
     "A dialer is software that dials a phone number using your computer's modem. Malicious "
     "dialers drop your normal connection and dial premium-rate or international numbers "
     "instead, often without your knowledge, leaving you with large charges on your telephone "
     "bill."},
    {"e-mail flooder",
     "An e-mail flooder is an application that sends large numbers of e-mail messages to one or "
     "more addresses in order to fill their mailboxes and disrupt their service. It may be used "
     "against others from your computer and can get your Internet account suspended."},
    {"enabler",
     "While not spyware, it provides functionality that spyware products have been known to "
     "exploit. Enablers are components such as download or advertising libraries that other "
     "programs call upon; on their own they do little harm, but they make it easy for spyware to "
     "install itself or to operate."},
    {"file sharing program",
     "File sharing programs, also known as P2P (peer to peer) programs, let users exchange files "
     "over the Internet directly with each other. Many of them come bundled with adware or "
     "spyware, and a wrongly configured program may share private files from your computer with "
     "strangers."},
    {"hostile activex control",
     "A hostile ActiveX control is an application installed in Internet Explorer that, once "
     "allowed to run, has all the rights of the user on the computer. Such controls are used to "
     "install spyware, change browser settings, dial premium numbers or download further "
     "unwanted programs."},
    {"icq exploit",
     "An ICQ exploit is a trojan program that targets users of the ICQ instant messaging "
     "service. It may take over the user's account, steal the password or the contact list, "
     "flood other users with messages or crash the client, and it usually spreads as a file "
     "sent over ICQ."},
    {"joke program",
     "A joke program is a program that will typically fake the actions of a virus but will "
     "cause no harm at all to a user's computer."},
    {"key logger",
     "A key logger program runs in the background, recording every keystroke typed on the "
     "computer. The recorded keystrokes, which may include passwords, credit card numbers and "
     "private messages, are stored in a hidden file or sent to the person who installed the "
     "program."},
    {"low risk adware",
     "Low risk adware is an adware application that displays advertisements or collects limited "
     "information about your browsing, usually as stated in its license agreement. It does not "
     "harm your computer directly, but you may wish to review what it does and remove it if you "
     "do not want it."},
    {"nuker",
     "A nuker is a program designed to crash the user's personal computer by sending it "
     "malformed or excessive network data. Nukers are used to knock users off chat services or "
     "to make a computer stop responding, and they can cause the loss of unsaved work."},
    {"password hijacker",
     "A password hijacker is a Trojan program that steals the passwords stored or typed on your "
     "computer, such as those for dial-up accounts, e-mail, instant messaging or online banking, "
     "and sends them to the attacker, who can then use your accounts in your name."},
    {"potential privacy risk",
     "Many applications that fit into this category offer highly valuable services, but they "
     "also collect or expose information about you or about how you use your computer. Review "
     "the program's license agreement and privacy policy to decide whether the service is worth "
     "the information it gathers."},
    {"rat",
     "A Remote Administration Tool (RAT) is a Trojan type of software that gives an attacker "
     "full control of your computer over the Internet. The attacker can read and change your "
     "files, watch your screen, record your keystrokes and use your computer to attack others, "
     "all without your knowledge."},
    {"remote installer",
     "A remote installer is a program that is installed on a user's computer to download and "
     "install further software from the Internet without asking the user. It is often used to "
     "place spyware and adware on a computer, and it may fetch new programs every time it "
     "runs."},
    {"search hijacker",
     "A Hijacker is software that resets your browser's settings to point to other sites. A "
     "search hijacker replaces your search page or your search results with those of a site of "
     "its own choosing, which usually shows advertisements and may record what you search "
     "for."},
    {"security disabler",
     "A security disabler program is designed to install itself on a user's computer and turn "
     "off its protection, such as the firewall, the anti-virus program or the security updates, "
     "leaving the computer open to further attacks and to other malicious software."},
    {"spyware",
     "Spyware's primary purpose is to collect demographic and usage information from your "
     "computer, such as the sites you visit and the programs you use, and to send it to a third "
     "party, usually without your consent. It may also display advertisements and slow down your "
     "computer."},
    {"stealth loader", ""},
    {"stealth notifier",
     "A stealth notifier, also know as a call-home Trojan, is a Trojan program that secretly "
     "tells its author that your computer is online, sending details such as its network "
     "address, so that an attacker can find the computer and connect to it with other tools."},
    {"toolbar",
     "An Internet Explorer toolbar is a plug-in to Internet Explorer that adds its own row of "
     "buttons and a search box to the browser. Some toolbars watch the pages you visit, send "
     "your searches to their own servers or display advertisements, and they are often "
     "installed together with other software."},
    {"trojan",
     "A Trojan software is any software on a user's computer that appears harmless or useful "
     "but performs hidden actions the user never agreed to, such as giving an attacker access, "
     "stealing information or installing further programs. Unlike a virus it does not copy "
     "itself into other files."},
    {"trojan downloader",
     "A Trojan Downloader is a program that is installed on a user's computer without their "
     "knowledge and that downloads and runs further malicious programs from the Internet. It is "
     "often the first step of an infection that brings spyware, adware or backdoors with it."},
    {"trojan ftp",
     "A Trojan FTP is an FTP server that is installed on a computer without the owner's "
     "knowledge. It lets an attacker upload, download and delete files on the computer over the "
     "Internet, and it may be used to store unwanted or illegal material on the machine."},
    {"trojan telnet",
     "A Trojan Telnet is a Telnet server that is installed on a computer without the owner's "
     "knowledge, giving an attacker a command prompt on the machine over the network. From there "
     "the attacker can run any program, change any setting and read any file the user can."},
    {"worm",
     "A worm is program that propagates by attacking other computers and copying itself to "
     "them. Worms spread through networks and e-mail without the user's help, can slow down or "
     "overload networks, and often carry other malicious programs such as backdoors with them."},
    {"virus",
     "A virus is a computer program that can reproduce by changing other programs to include a "
     "copy of itself. It spreads when infected programs or documents are shared, and it may "
     "damage files, slow down the computer or destroy data when it is triggered."},
};

// Display names indexed by level minus one: level 1 is "Severe" at index 0 and level 5 is "Low" at
// index 4.
constexpr std::array<std::string_view, 5> kLevelNames = {"Severe", "High", "Elevated", "Moderate",
                                                         "Low"};

// Kept in the same order as kLevelNames, so one index yields a level's name and its matching
// description.
constexpr std::array<std::string_view, 5> kLevelDescriptions = {
    "Severe threats typically are remotely exploitable vulnerabilities, which can lead to system "
    "compromise. Successful exploitation does not normally require any interaction and exploits "
    "are in the wild. There exists a high possibility of potential system damage or security "
    "flaw. Attacker has complete control over your computer or install new software on your "
    "machine.",
    "High risk threats typically are remotely exploitable vulnerabilities, which can lead to "
    "system compromise. Successful exploitation does not normally require any interaction. May "
    "open up communication ports, use polymorphic tactics, stealth installations, and/or "
    "anti-spy counter measures. May us a security flaw in the operating system to gain access to "
    "your computer.",
    "Elevated threats are usually threats that fall into the range of adware in which data about "
    "a user's habits are tracked and sent back to a server for analysis without your consent or "
    "knowledge.",
    "Moderate threats may profile users online habits or broadcast data back to a server with "
    "'opt-out' permission. In most cases this type of threat is more along the lines of "
    "commercial type adware that offer a premium service in exchange for tracking your user "
    "online performance.",
    "Low risk threats pose a very low risk or no immediate danger to your computer or your "
    "privacy, however these types of applications may profile user online habits, but only "
    "according to specific privacy policies stated in the applications End-User License. These "
    "types of threats generally borderline on being a threat to being a standard application "
    "that has a complex license agreement that you knowingly installed.",
};

// Advice texts.
constexpr std::string_view kAdviceRemote =
    "This is a potential high risk threat. However, if this application has been installed for "
    "standard remote computer administration by yourself or your administror this application "
    "is safe. If you are not aware of this application being installed remove it.";
// Chosen for the "low risk adware" category, whatever the advice type or level.
constexpr std::string_view kAdviceLowAdware =
    "This is a low risk adware application and will not cause direct harm to your computer, "
    "removing it is not required. However, it is strongly recommended that you review this "
    "application's End User License Agreement (EULA) as well as review the application's "
    "privacy policies.";
// Chosen for "potential privacy risk" before any advice type is tested.
constexpr std::string_view kAdvicePrivacy =
    "This software is not necessarily hazardous however because of privacy concerns please "
    "review this software's End User License Agreement (EULA) or privacy policy.";
// Chosen for "enabler"; GetThreatLevelFromCategory also gives that category level 5.
constexpr std::string_view kAdviceEnabler =
    "This software is not necessarily hazardous unless it is used by a particular spyware "
    "threat. If you quarantine or remove all of the spyware threats from your computer you do "
    "not necessarily need to remove this program. Please note: if a legitimate application is "
    "using functionality contained in an enabler application, removing the enabler may cause "
    "that application to cease functioning properly.";
// Chosen for "adware bundler", whatever the advice type.
constexpr std::string_view kAdviceBundler =
    "This software is not necessarily adware. However, it does install other adware programs as "
    "well as perform potential hazardous actions on your computer. In either case this software "
    "is not to be trusted.";
// The two cookie texts differ by one comma.
constexpr std::string_view kAdviceCookie0 =
    "This spyware cookie should be removed, as it serves no benefit to you.";
// Used for a cookie with advice type 1; advice type 0 gets kAdviceCookie0.
constexpr std::string_view kAdviceCookie1 =
    "This spyware cookie should be removed as it serves no benefit to you.";
// Advice types 0 and 1 at level 1 or 2.
constexpr std::string_view kAdviceVeryHigh =
    "This is a very high risk threat and should be removed immediately as to prevent harm to "
    "your computer or your privacy.";
// Advice types 0 and 1 at level 3.
constexpr std::string_view kAdviceHigh =
    "This is a high risk threat and should be removed or quarantined as to prevent harm to your "
    "computer or your privacy.";
// Advice types 0 and 1 at level 4.
constexpr std::string_view kAdviceRemove = "This threat should be removed or quarantined.";
// Advice type 1 only, when no level text applies and the category is not in kDangerous, for
// example at level 5 or a stored 0.
constexpr std::string_view kAdviceRemoveFrom =
    "This threat should be removed or quarantined from your computer.";
// For a kDangerous category under advice type 0 or 1 when the level is not 1 to 4 and the pair is
// not type 0 at level 5; because ThreatRecord passes its stored level, an unset 0 leads those
// categories here.
constexpr std::string_view kAdviceExtreme =
    "This is an extremely high risk threat and should be removed immediately as to prevent harm "
    "to your computer or your privacy.";
// Advice type 0 at level 5, and advice type 2 at level 5.
constexpr std::string_view kAdviceLow =
    "This is a low risk application and will not cause direct harm to your computer, removing it "
    "is not required.";
// Advice type 2 at any level other than 5, 0 included.
constexpr std::string_view kAdviceLowEula =
    "This is a low risk application and will not cause direct harm to your computer, removing it "
    "is not required. However, it is strongly recommended that you review this application's End "
    "User License Agreement (EULA) as well as review the application's privacy policies.";

// Category names the level and advice rules test.
constexpr std::string_view kCookie = "cookie";
// The rules compare these against LCase of the category, so each is written in lower case; a
// constant with capitals here would never match.
constexpr std::string_view kEnabler = "enabler";
constexpr std::string_view kCommercialRemoteControl = "commercial remote control";
constexpr std::string_view kLowRiskAdware = "low risk adware";
constexpr std::string_view kPotentialPrivacyRisk = "potential privacy risk";
constexpr std::string_view kAdwareBundler = "adware bundler";

// Categories that get level 1 from GetThreatLevelFromCategory and the extreme-risk advice when no
// level text applies.
constexpr std::string_view kDangerous[] = {"key logger", "hijacker", "dialer", "rat",
                                           "commercial rat"};

// Exact comparison against a short literal list: true on the first equal name, false when none
// matches or the list is empty.
bool IsOneOf(std::string_view value, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    if (value == name) return true;
  }
  return false;
}

// The same test as IsOneOf, over kDangerous; both the level rule and the advice rule call it, so
// they agree on one set.
bool IsDangerous(std::string_view category) {
  for (std::string_view name : kDangerous) {
    if (category == name) return true;
  }
  return false;
}

}  // namespace

std::string LookupCategoryDescription(std::string_view Category) {
  // The key is LCase of the category, so callers may pass the catalog text as stored.
  std::string key = LCase(Category);
  for (const auto& [name, text] : kCategoryDescriptions) {
    if (name == key) return std::string(text);
  }
  // An unknown or empty category, or "stealth loader", gives an empty string;
  // GetDescriptionDisplay treats empty as not found and moves to its next source.
  return "";
}

int32_t GetThreatLevelFromCategory(std::string_view Category) {
  std::string c = LCase(Category);
  // Rule order matters: "cookie" and "enabler" get 5 before any other test runs.
  if (IsOneOf(c, {kCookie, kEnabler})) return 5;
  // For example, "rat" or "key logger" gives 1 here.
  if (IsDangerous(c)) return 1;
  // These names give 2, the same value the final fallback returns.
  if (IsOneOf(c, {"commercial adware", "adware", "spyware", "commercial spyware", "trojan"})) {
    return 2;
  }
  // Only "commercial remote control" and "low risk adware" get level 3.
  if (IsOneOf(c, {kCommercialRemoteControl, kLowRiskAdware})) return 3;
  // Any other category, including an empty or unknown one, gives 2; "worm", for example, ends
  // here. The function only ever returns 1, 2, 3 or 5, so a level derived from the category is
  // never 4.
  return 2;
}

std::string_view GetThreatLevelName(int32_t ThreatLevel) {
  // Levels outside 1..5, including the 0 used for unset, give an empty view; the bound check also
  // keeps the index inside the five entries.
  if (ThreatLevel < 1 || ThreatLevel > 5) return "";
  // Level 4 reads index 3, "Moderate".
  return kLevelNames[static_cast<std::size_t>(ThreatLevel - 1)];
}

// The same bound check and indexing as GetThreatLevelName, over the description array.
std::string_view GetThreatLevelDescription(int32_t ThreatLevel) {
  if (ThreatLevel < 1 || ThreatLevel > 5) return "";
  return kLevelDescriptions[static_cast<std::size_t>(ThreatLevel - 1)];
}

// The category tests come first and override advice type and level: a "low risk adware" threat
// gets its own text even at advice type 0 and level 1. When no special category matches, advice
// types 0 and 1 pick by level, type 2 picks by whether the level is 5, and any other type leaves
// the result empty.
std::string GetAdviseTypeDescription(int32_t AdviseType, std::string_view Category,
                                     int32_t ThreatLevel) {
  std::string c = LCase(Category);
  // Stays empty when no branch assigns it, and the caller then gets an empty string back.
  std::string_view advice;
  if (c == kCommercialRemoteControl) {
    // The remote-administration text for this category at any advice type or level;
    // GetThreatLevelFromCategory gives the same category level 3.
    advice = kAdviceRemote;
  } else if (c == kLowRiskAdware) {
    advice = kAdviceLowAdware;
  } else if (c == kPotentialPrivacyRisk) {
    advice = kAdvicePrivacy;
  } else if (c == kEnabler) {
    advice = kAdviceEnabler;
  } else if (c == kAdwareBundler) {
    advice = kAdviceBundler;
  } else if (AdviseType == 0 || AdviseType == 1) {
    if (c == kCookie) {
      // A cookie under advice type 0 or 1 gets a cookie text whatever its level.
      advice = AdviseType == 0 ? kAdviceCookie0 : kAdviceCookie1;
    } else if (ThreatLevel == 1 || ThreatLevel == 2) {
      // For example, category "adware" with advice type 1 and level 2 gets the very-high-risk
      // text.
      advice = kAdviceVeryHigh;
    } else if (ThreatLevel == 3) {
      advice = kAdviceHigh;
    } else if (ThreatLevel == 4) {
      advice = kAdviceRemove;
    } else if (AdviseType == 0 && ThreatLevel == 5) {
      // Advice type 1 at level 5 skips this test and goes on to the kDangerous and type 1 tests
      // below.
      advice = kAdviceLow;
    } else if (IsDangerous(c)) {
      // Reached at level 0, at a level above 5, or with advice type 1 at level 5. With advice type
      // 0, level 0 and category "worm", no branch matches and the result stays empty.
      advice = kAdviceExtreme;
    } else if (AdviseType == 1) {
      // For example, category "worm" with advice type 1 and level 5 ends here.
      advice = kAdviceRemoveFrom;
    }
  } else if (AdviseType == 2) {
    // Type 2 ignores the category once the special names have been passed: level 5 gives the plain
    // low-risk text, and any other level, 0 included, gives the text that adds the EULA review.
    advice = ThreatLevel == 5 ? kAdviceLow : kAdviceLowEula;
  }
  // The chosen view refers to one of the constants above, and the returned std::string holds its
  // own copy of the text; an empty view gives "".
  return std::string(advice);
}

}  // namespace vornex::modThreats
