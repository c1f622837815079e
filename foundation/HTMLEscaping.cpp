/*
 * Converts UTF-8 text to and from HTML character references using one table of named entities.
 * Escaping walks the text one code point at a time and finds each one by binary search. The
 * special mode replaces only flagged characters, while the ASCII mode replaces every table
 * character and writes a numeric reference for any other code point from 0x80 up. Unescaping takes
 * each ampersand up to its semicolon and replaces it only when it names a table entry or an
 * accepted code point.
 */
#include "foundation/HTMLEscaping.h"

#include "platform/text/Utf16.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

namespace OV {

namespace {

// One named reference: its full text, including the ampersand and semicolon, and the code point it
// stands for.
struct Entity {
    std::string_view text;
    char32_t character;
    // Member of the special set: the markup characters and the typographic ones that plain
    // HTML escaping replaces.
    bool special = false;
};

// A short marker so that table rows can flag special entries; rows without it default to false.
constexpr bool S = true;

// Sorted by character so that escaping finds a character by binary search.
constexpr Entity entities[] = {
    {"&quot;", 34, S},     {"&amp;", 38, S},      {"&apos;", 39, S},    {"&lt;", 60, S},
    {"&gt;", 62, S},       {"&nbsp;", 160},       {"&iexcl;", 161},     {"&cent;", 162},
    {"&pound;", 163},      {"&curren;", 164},     {"&yen;", 165},       {"&brvbar;", 166},
    {"&sect;", 167},       {"&uml;", 168},        {"&copy;", 169},      {"&ordf;", 170},
    {"&laquo;", 171},      {"&not;", 172},        {"&shy;", 173},       {"&reg;", 174},
    {"&macr;", 175},       {"&deg;", 176},        {"&plusmn;", 177},    {"&sup2;", 178},
    {"&sup3;", 179},       {"&acute;", 180},      {"&micro;", 181},     {"&para;", 182},
    {"&middot;", 183},     {"&cedil;", 184},      {"&sup1;", 185},      {"&ordm;", 186},
    {"&raquo;", 187},      {"&frac14;", 188},     {"&frac12;", 189},    {"&frac34;", 190},
    {"&iquest;", 191},     {"&Agrave;", 192},     {"&Aacute;", 193},    {"&Acirc;", 194},
    {"&Atilde;", 195},     {"&Auml;", 196},       {"&Aring;", 197},     {"&AElig;", 198},
    {"&Ccedil;", 199},     {"&Egrave;", 200},     {"&Eacute;", 201},    {"&Ecirc;", 202},
    {"&Euml;", 203},       {"&Igrave;", 204},     {"&Iacute;", 205},    {"&Icirc;", 206},
    {"&Iuml;", 207},       {"&ETH;", 208},        {"&Ntilde;", 209},    {"&Ograve;", 210},
    {"&Oacute;", 211},     {"&Ocirc;", 212},      {"&Otilde;", 213},    {"&Ouml;", 214},
    {"&times;", 215},      {"&Oslash;", 216},     {"&Ugrave;", 217},    {"&Uacute;", 218},
    {"&Ucirc;", 219},      {"&Uuml;", 220},       {"&Yacute;", 221},    {"&THORN;", 222},
    {"&szlig;", 223},      {"&agrave;", 224},     {"&aacute;", 225},    {"&acirc;", 226},
    {"&atilde;", 227},     {"&auml;", 228},       {"&aring;", 229},     {"&aelig;", 230},
    {"&ccedil;", 231},     {"&egrave;", 232},     {"&eacute;", 233},    {"&ecirc;", 234},
    {"&euml;", 235},       {"&igrave;", 236},     {"&iacute;", 237},    {"&icirc;", 238},
    {"&iuml;", 239},       {"&eth;", 240},        {"&ntilde;", 241},    {"&ograve;", 242},
    {"&oacute;", 243},     {"&ocirc;", 244},      {"&otilde;", 245},    {"&ouml;", 246},
    {"&divide;", 247},     {"&oslash;", 248},     {"&ugrave;", 249},    {"&uacute;", 250},
    {"&ucirc;", 251},      {"&uuml;", 252},       {"&yacute;", 253},    {"&thorn;", 254},
    {"&yuml;", 255},       {"&OElig;", 338, S},   {"&oelig;", 339, S},  {"&Scaron;", 352, S},
    {"&scaron;", 353, S},  {"&Yuml;", 376, S},    {"&fnof;", 402},      {"&circ;", 710, S},
    {"&tilde;", 732, S},   {"&Alpha;", 913},      {"&Beta;", 914},      {"&Gamma;", 915},
    {"&Delta;", 916},      {"&Epsilon;", 917},    {"&Zeta;", 918},      {"&Eta;", 919},
    {"&Theta;", 920},      {"&Iota;", 921},       {"&Kappa;", 922},     {"&Lambda;", 923},
    {"&Mu;", 924},         {"&Nu;", 925},         {"&Xi;", 926},        {"&Omicron;", 927},
    {"&Pi;", 928},         {"&Rho;", 929},        {"&Sigma;", 931},     {"&Tau;", 932},
    {"&Upsilon;", 933},    {"&Phi;", 934},        {"&Chi;", 935},       {"&Psi;", 936},
    {"&Omega;", 937},      {"&alpha;", 945},      {"&beta;", 946},      {"&gamma;", 947},
    {"&delta;", 948},      {"&epsilon;", 949},    {"&zeta;", 950},      {"&eta;", 951},
    {"&theta;", 952},      {"&iota;", 953},       {"&kappa;", 954},     {"&lambda;", 955},
    {"&mu;", 956},         {"&nu;", 957},         {"&xi;", 958},        {"&omicron;", 959},
    {"&pi;", 960},         {"&rho;", 961},        {"&sigmaf;", 962},    {"&sigma;", 963},
    {"&tau;", 964},        {"&upsilon;", 965},    {"&phi;", 966},       {"&chi;", 967},
    {"&psi;", 968},        {"&omega;", 969},      {"&thetasym;", 977},  {"&upsih;", 978},
    {"&piv;", 982},        {"&ensp;", 8194, S},   {"&emsp;", 8195, S},  {"&thinsp;", 8201, S},
    {"&zwnj;", 8204, S},   {"&zwj;", 8205, S},    {"&lrm;", 8206, S},   {"&rlm;", 8207, S},
    {"&ndash;", 8211, S},  {"&mdash;", 8212, S},  {"&lsquo;", 8216, S}, {"&rsquo;", 8217, S},
    {"&sbquo;", 8218, S},  {"&ldquo;", 8220, S},  {"&rdquo;", 8221, S}, {"&bdquo;", 8222, S},
    {"&dagger;", 8224, S}, {"&Dagger;", 8225, S}, {"&bull;", 8226},     {"&hellip;", 8230},
    {"&permil;", 8240, S}, {"&prime;", 8242},     {"&Prime;", 8243},    {"&lsaquo;", 8249, S},
    {"&rsaquo;", 8250, S}, {"&oline;", 8254},     {"&frasl;", 8260},    {"&euro;", 8364, S},
    {"&image;", 8465},     {"&weierp;", 8472},    {"&real;", 8476},     {"&trade;", 8482},
    {"&alefsym;", 8501},   {"&larr;", 8592},      {"&uarr;", 8593},     {"&rarr;", 8594},
    {"&darr;", 8595},      {"&harr;", 8596},      {"&crarr;", 8629},    {"&lArr;", 8656},
    {"&uArr;", 8657},      {"&rArr;", 8658},      {"&dArr;", 8659},     {"&hArr;", 8660},
    {"&forall;", 8704},    {"&part;", 8706},      {"&exist;", 8707},    {"&empty;", 8709},
    {"&nabla;", 8711},     {"&isin;", 8712},      {"&notin;", 8713},    {"&ni;", 8715},
    {"&prod;", 8719},      {"&sum;", 8721},       {"&minus;", 8722},    {"&lowast;", 8727},
    {"&radic;", 8730},     {"&prop;", 8733},      {"&infin;", 8734},    {"&ang;", 8736},
    {"&and;", 8743},       {"&or;", 8744},        {"&cap;", 8745},      {"&cup;", 8746},
    {"&int;", 8747},       {"&there4;", 8756},    {"&sim;", 8764},      {"&cong;", 8773},
    {"&asymp;", 8776},     {"&ne;", 8800},        {"&equiv;", 8801},    {"&le;", 8804},
    {"&ge;", 8805},        {"&sub;", 8834},       {"&sup;", 8835},      {"&nsub;", 8836},
    {"&sube;", 8838},      {"&supe;", 8839},      {"&oplus;", 8853},    {"&otimes;", 8855},
    {"&perp;", 8869},      {"&sdot;", 8901},      {"&lceil;", 8968},    {"&rceil;", 8969},
    {"&lfloor;", 8970},    {"&rfloor;", 8971},    {"&lang;", 9001},     {"&rang;", 9002},
    {"&loz;", 9674},       {"&spades;", 9824},    {"&clubs;", 9827},    {"&hearts;", 9829},
    {"&diams;", 9830},
};

// Pins the table's size, so an entry dropped or added while editing the rows fails at compile
// time.
static_assert(std::size(entities) == 253);

// Binary search on the character field, which works only while the table stays sorted by
// character. Answers null for any code point not in the table, such as ASCII letters.
const Entity* entityFor(char32_t c) {
    const auto it = std::lower_bound(std::begin(entities), std::end(entities), c,
                                     [](const Entity& e, char32_t v) { return e.character < v; });
    return it != std::end(entities) && it->character == c ? it : nullptr;
}

// Special replaces only entries flagged special; All uses every entry and adds numeric references
// for everything else from 0x80 up.
enum class Table { Special, All };

// Copies the text and changes only replaced code points. For example, "é" stays as it is under
// Special but becomes "&eacute;" under All, and "<" becomes "&lt;" under both.
std::string escape(std::string_view text, Table table) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto cp = platform::decodeUtf8(text, i);
        const Entity* entity = entityFor(cp.value);
        // Under Special, a table character that is not flagged falls through to the last branch
        // and is copied.
        if (entity && (table == Table::All || entity->special)) {
            out += entity->text;
        } else if (table == Table::All && cp.value >= 0x80) {
            // One reference per code point: references to surrogate halves would not
            // name a character.
            out += "&#" + std::to_string(cp.value) + ';';
        } else {
            // Copies the code point's original bytes rather than re-encoding cp.value, so the
            // input's bytes pass through as they were.
            out += text.substr(i, cp.length);
        }
        i += cp.length;
    }
    return out;
}

// The character a reference names ("&#38;", "&#x26;"), or nullopt when it names none that
// the text may hold.
std::optional<char32_t> characterReference(std::string_view candidate) {
    // Strips the leading "&#" and the trailing ";". For example, "&#x26;" leaves "x26", which
    // becomes "26" in base 16, that is 38. The caller guarantees at least four bytes.
    std::string_view digits = candidate.substr(2, candidate.size() - 3);
    int base = 10;
    if (!digits.empty() && (digits.front() == 'x' || digits.front() == 'X')) {
        digits.remove_prefix(1);
        base = 16;
    }
    // from_chars takes neither signs, blanks nor a "0x" prefix, so only the digits count.
    std::uint32_t value = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // Rejects an empty number ("&#;", "&#x;"), a value too big for 32 bits, and trailing
    // non-digits such as "&#12a;", where from_chars stops before the end.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    // U+FFFF is the conventional "no character" value.
    if (value == 0 || value == 0xFFFF || !platform::isScalarValue(value)) return std::nullopt;
    return value;
}

std::optional<char32_t> unescapedCharacter(std::string_view candidate) {
    // A "#" after the ampersand marks a numeric reference; anything else must be a table name.
    if (candidate[1] == '#') return characterReference(candidate);
    // Linear search, because the table is sorted by character, not name. Names match exactly, so
    // case matters, and every entry counts, not only special ones.
    const auto it = std::find_if(std::begin(entities), std::end(entities),
                                 [&](const Entity& e) { return e.text == candidate; });
    if (it == std::end(entities)) return std::nullopt;
    return it->character;
}

} // namespace

std::string gtm_stringByEscapingForHTML(std::string_view text) {
    return escape(text, Table::Special);
}

// Any code point from 0x80 up that is not in the table gets a decimal reference; for example,
// U+0100 becomes "&#256;".
std::string gtm_stringByEscapingForAsciiHTML(std::string_view text) {
    return escape(text, Table::All);
}

// Decodes one level only, since the output is never rescanned: "&amp;lt;" becomes "&lt;", not "<".
std::string gtm_stringByUnescapingFromHTML(std::string_view text) {
    // Entity names and references are ASCII, so byte counts are unit counts for every
    // candidate that can match.
    static constexpr std::size_t shortest = 4, longest = 10;
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    // Visits every ampersand in turn; copied marks how much of the text is already in out.
    for (std::size_t amp = text.find('&'); amp != std::string_view::npos;) {
        // A candidate ends at the first ";" before the next "&".
        const std::size_t next = text.find('&', amp + 1);
        // Searching only before the next "&" makes "&amp &lt;" keep "&amp" literal and still
        // decode "&lt;". When next is npos, the whole rest of the text is searched.
        const std::size_t semicolon = text.substr(0, next).find(';', amp);
        if (semicolon != std::string_view::npos) {
            const std::string_view candidate = text.substr(amp, semicolon + 1 - amp);
            // Only candidates of 4 to 10 bytes are looked up, the lengths of the shortest and
            // longest table names ("&lt;", "&thetasym;"). Others stay literal.
            if (candidate.size() >= shortest && candidate.size() <= longest) {
                if (const auto c = unescapedCharacter(candidate)) {
                    // Flushes the untouched text before the ampersand, then the character as
                    // UTF-8. An unrecognised candidate stays in place because copied does not
                    // move.
                    out += text.substr(copied, amp - copied);
                    platform::appendUtf8(out, *c);
                    copied = semicolon + 1;
                }
            }
        }
        amp = next;
    }
    // Appends everything after the last replacement, or the whole text when nothing was replaced.
    out += text.substr(copied);
    return out;
}

} // namespace OV
