/*
 * Renders a spreadsheet number as its cell would show it, under an Excel-style format code.
 * formatNumber picks one ';'-separated section by the sign and zero-ness of the value, tokenize
 * turns that section into tokens, and the tokens go either to formatDate (any date or time part)
 * or to formatPlain (placeholders, point, commas, percent, exponent). formatPlain uses fillInteger
 * to place the whole-number digits. general supplies the fallback text wherever a code or value
 * cannot be shown, and builtInCode maps workbook format numbers to codes for formatNumber.
 */
#include "lists/CellFormat.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cmath>
#include <vector>

namespace CellFormat {
namespace {

/// The sections of a code (positive;negative;zero;text), split on the ';'
/// outside quotes, escapes and brackets.
QStringList sections(const QString& code)
{
    QStringList out;
    QString current;
    bool quoted = false;
    bool bracket = false;
    // Quote and bracket characters are kept in the section text; only the split ignores a ';'
    // inside them, so tokenize can read the quotes and brackets again.
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (quoted) {
            quoted = c != u'"';
        } else if (bracket) {
            bracket = c != u']';
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'[') {
            bracket = true;
        } else if (c == u'\\' && i + 1 < code.size()) {
            current += c;
            current += code[++i];
            continue;
        } else if (c == u';') {
            out << current;
            current.clear();
            continue;
        }
        current += c;
    }
    // The last section is always appended, so even an empty code yields one empty section and
    // callers may use constFirst.
    out << current;
    return out;
}

enum class TokenKind { Literal, Year, Month, Day, Hour, Minute, Second, Fraction, AmPm, Digit, Dot, Comma, Percent, Exponent, Text };

struct Token {
    TokenKind kind;
    QString text; ///< a literal's text; the letters of a date part; the placeholder ('0', '#', '?'); the exponent's sign
    // The run length of a repeated letter, e.g. 4 for "mmmm" or 2 for "[hh]"; for a Fraction token
    // formatDate sets it to the number of decimal places of the seconds.
    int width = 0;
    bool elapsed = false; ///< [h], [mm], [ss]
};

bool isLetter(QChar c, char16_t lower)
{
    // Case-insensitive, so "YYYY" and "yyyy" tokenize alike.
    return c.toLower() == QChar(lower);
}

/// Splits one section into tokens; an unknown letter is a literal.
std::vector<Token> tokenize(const QString& s)
{
    std::vector<Token> tokens;
    // Adjacent literal characters merge into one token, so "h\:mm" gives Hour, one ':' literal,
    // then the 'm' run.
    auto literal = [&](const QString& text) {
        if (!tokens.empty() && tokens.back().kind == TokenKind::Literal)
            tokens.back().text += text;
        else
            tokens.push_back({TokenKind::Literal, text});
    };
    const qsizetype n = s.size();
    qsizetype i = 0;
    // Consumes a run of one letter in either case and returns its length, leaving i just past it:
    // "yyyy" gives 4.
    auto run = [&](char16_t lower) {
        qsizetype j = i;
        while (j < n && isLetter(s[j], lower))
            ++j;
        const int width = static_cast<int>(j - i);
        i = j;
        return width;
    };
    while (i < n) {
        const QChar c = s[i];
        if (c == u'"') {
            const qsizetype close = s.indexOf(u'"', i + 1);
            // A quote with no closing mate takes the rest of the section as literal text.
            literal(s.mid(i + 1, close < 0 ? -1 : close - i - 1));
            i = close < 0 ? n : close + 1;
        } else if (c == u'\\' || c == u'!') {
            if (i + 1 < n)
                literal(QString(s[i + 1]));
            // An escape at the very end adds nothing; i then passes n and the loop ends.
            i += 2;
        } else if (c == u'_') {
            // '_' reserves the width of the following character; one space stands in for it and
            // that character is skipped.
            literal(QStringLiteral(" "));
            i += 2;
        } else if (c == u'*') {
            i += 2; // fill to the column's width: nothing in a plain text
        } else if (c == u'[') {
            const qsizetype close = s.indexOf(u']', i + 1);
            const QString inside = s.mid(i + 1, close < 0 ? -1 : close - i - 1);
            i = close < 0 ? n : close + 1;
            const QString lower = inside.toLower();
            // A bracket holding a single letter of h, m or s repeated, such as "[h]" or "[mm]",
            // becomes an elapsed token whose width is the letter count.
            if (!lower.isEmpty() && lower.count(lower[0]) == lower.size() && QStringLiteral("hms").contains(lower[0])) {
                const TokenKind kind = lower[0] == u'h' ? TokenKind::Hour : lower[0] == u'm' ? TokenKind::Minute : TokenKind::Second;
                tokens.push_back({kind, lower, static_cast<int>(lower.size()), true});
            } else if (inside.startsWith(u'$')) {
                // [$€-407]: a currency sign and a locale; the sign shows.
                const qsizetype dash = inside.indexOf(u'-');
                literal(inside.mid(1, dash < 0 ? -1 : dash - 1));
            }
            // colours and conditions show nothing
        } else if (s.mid(i, 5).compare(QStringLiteral("AM/PM"), Qt::CaseInsensitive) == 0) {
            tokens.push_back({TokenKind::AmPm, QStringLiteral("AM/PM")});
            i += 5;
        } else if (s.mid(i, 3).compare(QStringLiteral("A/P"), Qt::CaseInsensitive) == 0) {
            // Keeps the written case of "A/P" or "a/p"; formatDate echoes the first or third
            // character of it.
            tokens.push_back({TokenKind::AmPm, s.mid(i, 3)});
            i += 3;
        } else if (isLetter(c, u'y')) {
            tokens.push_back({TokenKind::Year, {}, run(u'y')});
        } else if (isLetter(c, u'm')) {
            // Every 'm' run starts as Month; formatDate turns it into minutes from its neighbours.
            tokens.push_back({TokenKind::Month, {}, run(u'm')});
        } else if (isLetter(c, u'd')) {
            tokens.push_back({TokenKind::Day, {}, run(u'd')});
        } else if (isLetter(c, u'h')) {
            tokens.push_back({TokenKind::Hour, {}, run(u'h')});
        } else if (isLetter(c, u's')) {
            tokens.push_back({TokenKind::Second, {}, run(u's')});
        } else if (c == u'0' || c == u'#' || c == u'?') {
            tokens.push_back({TokenKind::Digit, QString(c)});
            ++i;
        } else if (c == u'.') {
            tokens.push_back({TokenKind::Dot, {}});
            ++i;
        } else if (c == u',') {
            tokens.push_back({TokenKind::Comma, {}});
            ++i;
        } else if (c == u'%') {
            tokens.push_back({TokenKind::Percent, {}});
            ++i;
        } else if ((c == u'E' || c == u'e') && i + 1 < n && (s[i + 1] == u'+' || s[i + 1] == u'-')) {
            tokens.push_back({TokenKind::Exponent, QString(s[i + 1])});
            i += 2;
        } else if (c == u'@') {
            tokens.push_back({TokenKind::Text, {}});
            ++i;
        } else {
            literal(QString(c));
            ++i;
        }
    }
    return tokens;
}

bool hasDatePart(const std::vector<Token>& tokens)
{
    for (const Token& t : tokens) {
        switch (t.kind) {
        case TokenKind::Year: case TokenKind::Month: case TokenKind::Day:
        case TokenKind::Hour: case TokenKind::Minute: case TokenKind::Second: case TokenKind::AmPm:
            return true;
        default:
            break;
        }
    }
    return false;
}

const char* const kMonths[] = {"January", "February", "March", "April", "May", "June", "July",
                               "August", "September", "October", "November", "December"};
const char* const kDays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

QString formatDate(double value, std::vector<Token> tokens, bool date1904)
{
    // Negative values and serials past the last supported day fall back to General rather than to
    // an invalid date.
    if (!std::isfinite(value) || value < 0 || value > 2958466) // after 9999-12-31
        return general(value);
    // "m" is minutes right after an hour or right before seconds.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != TokenKind::Month || tokens[i].width > 2)
            continue;
        auto neighbour = [&](int step) -> const Token* {
            for (auto j = static_cast<std::ptrdiff_t>(i) + step; j >= 0 && j < static_cast<std::ptrdiff_t>(tokens.size()); j += step) {
                if (tokens[static_cast<std::size_t>(j)].kind != TokenKind::Literal)
                    return &tokens[static_cast<std::size_t>(j)];
            }
            return nullptr;
        };
        const Token* before = neighbour(-1);
        const Token* after = neighbour(1);
        // Literals between are skipped, so in "h:mm" the 'mm' follows Hour and in "mm:ss" it
        // precedes Second, and both become minutes; in "yyyy-mm-dd" its neighbours are Year and
        // Day, so it stays a month.
        if ((before && before->kind == TokenKind::Hour) || (after && after->kind == TokenKind::Second))
            tokens[i].kind = TokenKind::Minute;
    }
    int fractionDigits = 0;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        // A point right after seconds becomes a Fraction. The digit placeholders after it turn
        // into empty literals that print nothing, and their count sets the decimal places:
        // "mm:ss.0" gives 1.
        if (tokens[i].kind == TokenKind::Second && tokens[i + 1].kind == TokenKind::Dot) {
            tokens[i + 1].kind = TokenKind::Fraction;
            for (std::size_t j = i + 2; j < tokens.size() && tokens[j].kind == TokenKind::Digit; ++j)
                ++fractionDigits, tokens[j].kind = TokenKind::Literal, tokens[j].text.clear();
            tokens[i + 1].width = fractionDigits;
        }
    }
    bool twelveHour = false;
    for (const Token& t : tokens)
        twelveHour = twelveHour || t.kind == TokenKind::AmPm;

    const double scale = std::pow(10.0, fractionDigits);
    // Rounds once to the smallest shown unit, so a value a hair under a whole second does not show
    // 59. E.g. 0.5 gives 43200 units, which is day 0 at 12:00:00; with one decimal place the scale
    // is 10.
    const auto units = static_cast<qint64>(std::llround(value * 86400.0 * scale));
    const qint64 totalSeconds = units / static_cast<qint64>(scale);
    const qint64 fraction = units % static_cast<qint64>(scale);
    // In the 1900 count, day 1 is 1899-12-31 + 1 = 1900-01-01, day 61 is 1899-12-30 + 61 =
    // 1900-03-01, and day 60 also lands on 1900-03-01.
    const qint64 days = totalSeconds / 86400;
    const int secondsOfDay = static_cast<int>(totalSeconds % 86400);
    // Day 60 of the 1900 count is the 29 February 1900 that never was; days
    // before it are one off from a plain count.
    QDate date = date1904 ? QDate(1904, 1, 1).addDays(days)
                          : (days < 61 ? QDate(1899, 12, 31) : QDate(1899, 12, 30)).addDays(days);
    const int hour = secondsOfDay / 3600;
    const int minute = secondsOfDay / 60 % 60;
    const int second = secondsOfDay % 60;

    QString out;
    // Pads with zeros but never cuts, so a wider number keeps all its digits.
    auto padded = [](qint64 n, int width) { return QString::number(n).rightJustified(width, u'0'); };
    for (const Token& t : tokens) {
        switch (t.kind) {
        case TokenKind::Literal: out += t.text; break;
        // Two letters or fewer give the year's last two digits (2024 shows 24); three or more give
        // four digits.
        case TokenKind::Year: out += t.width <= 2 ? padded(date.year() % 100, 2) : padded(date.year(), 4); break;
        case TokenKind::Month:
            // Widths 1–2 give the number, 3 the first three letters of the name, 4 the full name,
            // and 5 or more the initial only.
            if (t.width <= 2)
                out += padded(date.month(), t.width);
            else if (t.width == 3)
                out += QString::fromLatin1(kMonths[date.month() - 1]).left(3);
            else if (t.width == 4)
                out += QString::fromLatin1(kMonths[date.month() - 1]);
            else
                out += QString::fromLatin1(kMonths[date.month() - 1]).left(1);
            break;
        case TokenKind::Day:
            // Widths 1–2 give the day number, 3 the short weekday name, and 4 or more the full
            // name; dayOfWeek runs Monday = 1, matching kDays.
            if (t.width <= 2)
                out += padded(date.day(), t.width);
            else
                out += QString::fromLatin1(kDays[date.dayOfWeek() - 1]).left(t.width == 3 ? 3 : -1);
            break;
        case TokenKind::Hour:
            // Elapsed hours count from the start, not within the day: 1.5 under "[h]" gives 36.
            if (t.elapsed)
                out += padded(totalSeconds / 3600, t.width);
            else
                out += padded(twelveHour ? (hour % 12 == 0 ? 12 : hour % 12) : hour, std::min(t.width, 2));
            break;
        // Elapsed minutes and seconds are totals too, padded to at most two digits but never cut.
        case TokenKind::Minute: out += padded(t.elapsed ? totalSeconds / 60 : minute, std::min(t.width, 2)); break;
        case TokenKind::Second: out += padded(t.elapsed ? totalSeconds : second, std::min(t.width, 2)); break;
        case TokenKind::Fraction: out += u'.' + padded(fraction, t.width); break;
        case TokenKind::AmPm:
            // The five-letter form always writes "AM" or "PM"; the short form writes its own first
            // or third character.
            if (t.text.size() == 5)
                out += hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            else
                out += hour < 12 ? t.text.left(1) : t.text.mid(2, 1);
            break;
        case TokenKind::Dot: out += u'.'; break;
        case TokenKind::Comma: out += u','; break;
        case TokenKind::Percent: out += u'%'; break;
        case TokenKind::Digit: out += t.text; break;
        case TokenKind::Exponent: break;
        // '@' in a date section shows the raw serial as General.
        case TokenKind::Text: out += general(value); break;
        }
    }
    return out;
}

/// Puts the digits of a whole number into the placeholders of an integer
/// part, right to left; literals between them stay in place. More digits than
/// placeholders all go in front.
QString fillInteger(const QString& digits, const std::vector<Token>& part, bool grouping)
{
    int placeholders = 0;
    for (const Token& t : part)
        placeholders += t.kind == TokenKind::Digit;
    // A lone zero becomes no digits at all, so a '#' placeholder shows nothing for 0 while a '0'
    // placeholder still shows 0.
    QString value = digits == QStringLiteral("0") ? QString() : digits;
    // With grouping, the digits are padded to the count of '0' placeholders, then a comma is put
    // before every third digit from the right: 1234567 under "#,##0" becomes "1,234,567", and 0
    // becomes "0".
    if (grouping) {
        int zeros = 0;
        for (const Token& t : part)
            zeros += t.kind == TokenKind::Digit && t.text == u"0";
        QString filled = value.rightJustified(zeros, u'0');
        QString grouped;
        for (qsizetype i = 0; i < filled.size(); ++i) {
            if (i > 0 && (filled.size() - i) % 3 == 0)
                grouped += u',';
            grouped += filled[i];
        }
        QString prefix, suffix;
        bool seenDigit = false;
        // In grouping mode, literals before the first placeholder go in front and all later ones
        // go after the digits.
        for (const Token& t : part) {
            if (t.kind == TokenKind::Literal)
                (seenDigit ? suffix : prefix) += t.text;
            seenDigit = seenDigit || t.kind == TokenKind::Digit;
        }
        return prefix + grouped + suffix;
    }
    QString out;
    qsizetype next = value.size() - 1;
    int seen = 0;
    // Walks the placeholders right to left, each taking one digit from the right: 42 under "00000"
    // fills '2', '4', then zeros, giving "00042".
    for (auto it = part.rbegin(); it != part.rend(); ++it) {
        if (it->kind == TokenKind::Literal) {
            out.prepend(it->text);
            continue;
        }
        if (it->kind != TokenKind::Digit)
            continue;
        ++seen;
        // The leftmost placeholder takes every digit left over, so 1234 under "#" shows "1234".
        if (seen == placeholders && next >= 0) {
            out.prepend(value.left(next + 1));
            next = -1;
        } else if (next >= 0) {
            out.prepend(value[next--]);
        } else if (it->text == u"0") {
            out.prepend(u'0');
        } else if (it->text == u"?") {
            out.prepend(u' ');
        }
    }
    return out;
}

// Lays out a non-negative number for a section without date parts. It finds the integer, fraction
// and exponent ranges, scales the value for '%' and trailing commas, rounds it to the fraction's
// places, and puts literals back around the digits.
QString formatPlain(double value, const std::vector<Token>& tokens)
{
    // Where the integer part, the fraction and the exponent lie.
    std::size_t firstDigit = tokens.size(), lastDigit = 0, dot = tokens.size(), exponent = tokens.size();
    int percents = 0;
    bool text = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.kind == TokenKind::Digit) {
            firstDigit = std::min(firstDigit, i);
            lastDigit = i;
        } else if (t.kind == TokenKind::Dot && dot == tokens.size() && exponent == tokens.size()) {
            dot = i;
        } else if (t.kind == TokenKind::Exponent && exponent == tokens.size()) {
            exponent = i;
        } else if (t.kind == TokenKind::Percent) {
            ++percents;
        } else if (t.kind == TokenKind::Text) {
            text = true;
        }
    }
    if (firstDigit == tokens.size()) {
        // No placeholder: the literals, with General standing for '@'.
        QString out;
        for (const Token& t : tokens)
            out += t.kind == TokenKind::Literal ? t.text : t.kind == TokenKind::Percent ? QStringLiteral("%") : t.kind == TokenKind::Text ? general(value) : QString();
        // A section of literals only shows them; a section with nothing at all, and no '@', shows
        // General.
        return out.isEmpty() && !text ? general(value) : out;
    }
    // Each '%' multiplies by a hundred, so "0.0%" shows 0.125 as "12.5%".
    for (int i = 0; i < percents; ++i)
        value *= 100;
    // The integer part ends at the point, the exponent or the last placeholder, whichever comes
    // first.
    const std::size_t integerEnd = std::min({dot, exponent, lastDigit + 1});
    // The integer part: placeholders, literals between them, and commas that
    // group thousands (between placeholders) or divide by a thousand (after them).
    std::vector<Token> integerPart;
    bool grouping = false;
    for (std::size_t i = firstDigit; i < integerEnd; ++i) {
        // A comma with a placeholder after it in the integer part turns on grouping; one with none
        // after it divides by a thousand. E.g. "#,##0,.0" shows 1234567 as "1,234.6".
        if (tokens[i].kind == TokenKind::Comma) {
            bool digitAfter = false;
            for (std::size_t j = i + 1; j < integerEnd; ++j)
                digitAfter = digitAfter || tokens[j].kind == TokenKind::Digit;
            if (digitAfter)
                grouping = true;
            else
                value /= 1000;
            continue;
        }
        integerPart.push_back(tokens[i]);
    }
    // A code that opens with the point has no integer part, so ".00" shows 0.5 as ".50".
    if (dot < tokens.size() && dot < firstDigit)
        integerPart.clear();
    std::vector<Token> fractionPart;
    // Fraction placeholders run from the point up to the exponent or the last placeholder.
    const std::size_t fractionEnd = std::min(exponent, lastDigit + 1);
    for (std::size_t i = dot + 1; i < fractionEnd && dot < tokens.size(); ++i) {
        if (tokens[i].kind == TokenKind::Digit)
            fractionPart.push_back(tokens[i]);
    }
    const int decimals = static_cast<int>(fractionPart.size());

    QString exponentText;
    if (exponent < tokens.size()) {
        int exponentZeros = 0;
        // Only '0' placeholders after the exponent set its minimum digits: "E+00" pads a power of
        // 5 to "05".
        for (std::size_t i = exponent + 1; i <= lastDigit; ++i)
            exponentZeros += tokens[i].kind == TokenKind::Digit && tokens[i].text == u"0";
        int power = value == 0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(value))));
        double mantissa = value / std::pow(10.0, power);
        // If the mantissa would round up to 10 at the shown places, the power moves up instead:
        // 9.999 under "0.00E+00" becomes "1.00E+01".
        if (std::fabs(QString::number(std::fabs(mantissa), 'f', decimals).toDouble()) >= 10) {
            ++power;
            mantissa /= 10;
        }
        value = mantissa;
        // A negative power always shows '-'; a positive one shows '+' only when the code wrote
        // "E+".
        const QString sign = power < 0 ? QStringLiteral("-") : tokens[exponent].text == u"+" ? QStringLiteral("+") : QString();
        exponentText = u'E' + sign + QString::number(std::abs(power)).rightJustified(exponentZeros, u'0');
    }

    const QString fixed = QString::number(std::fabs(value), 'f', decimals);
    const qsizetype point = fixed.indexOf(u'.');
    const QString integerDigits = point < 0 ? fixed : fixed.left(point);
    QString fractionDigits = point < 0 ? QString() : fixed.mid(point + 1);
    // Optional places drop their trailing zeros; '?' keeps the place as a blank.
    for (int i = decimals - 1; i >= 0 && fractionDigits[i] == u'0'; --i) {
        if (fractionPart[static_cast<std::size_t>(i)].text == u"#")
            fractionDigits.chop(1);
        else if (fractionPart[static_cast<std::size_t>(i)].text == u"?")
            fractionDigits[i] = u' ';
        else
            break;
    }

    QString out;
    for (std::size_t i = 0; i < firstDigit; ++i) {
        if (tokens[i].kind == TokenKind::Literal)
            out += tokens[i].text;
        else if (tokens[i].kind == TokenKind::Percent)
            out += u'%';
    }
    out += fillInteger(integerDigits, integerPart, grouping);
    // The point is written even when every fraction place was dropped, so 2 under "0.##" shows
    // "2.".
    if (dot < tokens.size() && dot < fractionEnd)
        out += u'.' + fractionDigits;
    // Literals among the fraction placeholders follow all the fraction digits.
    for (std::size_t i = integerEnd; i < fractionEnd; ++i) {
        if (tokens[i].kind == TokenKind::Literal && i > dot)
            out += tokens[i].text;
    }
    out += exponentText;
    // Literals and '%' after the last placeholder close the text, after the exponent.
    for (std::size_t i = lastDigit + 1; i < tokens.size(); ++i) {
        if (tokens[i].kind == TokenKind::Literal)
            out += tokens[i].text;
        else if (tokens[i].kind == TokenKind::Percent)
            out += u'%';
    }
    return out;
}

} // namespace

QString general(double value)
{
    // Infinity and NaN show the spreadsheet's number error.
    if (!std::isfinite(value))
        return QStringLiteral("#NUM!");
    // Whole numbers below 10^15 show every digit, with no exponent.
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    // Other numbers get ten significant digits; Qt's 'g' drops trailing zeros.
    QString text = QString::number(value, 'g', 10);
    const qsizetype e = text.indexOf(u'e');
    if (e >= 0) {
        // 1.5e+20 → 1.5E+20, as spreadsheets write it
        QString exponent = text.mid(e + 2);
        // The exponent keeps at least two digits and the sign is kept: 1e-7 gives "1E-07".
        while (exponent.size() > 2 && exponent.startsWith(u'0'))
            exponent.remove(0, 1);
        text = text.left(e) + u'E' + text[e + 1] + exponent.rightJustified(2, u'0');
    }
    return text;
}

QString builtInCode(int id)
{
    // Ids not listed give an empty code, which formatNumber shows as General.
    switch (id) {
    case 0: return QStringLiteral("General");
    case 1: return QStringLiteral("0");
    case 2: return QStringLiteral("0.00");
    case 3: return QStringLiteral("#,##0");
    case 4: return QStringLiteral("#,##0.00");
    case 9: return QStringLiteral("0%");
    case 10: return QStringLiteral("0.00%");
    case 11: return QStringLiteral("0.00E+00");
    // The short date follows the reader's locale in a spreadsheet; an
    // unambiguous form serves every reader of a badge.
    case 14: return QStringLiteral("yyyy-mm-dd");
    case 15: return QStringLiteral("d-mmm-yy");
    case 16: return QStringLiteral("d-mmm");
    case 17: return QStringLiteral("mmm-yy");
    case 18: return QStringLiteral("h:mm AM/PM");
    case 19: return QStringLiteral("h:mm:ss AM/PM");
    case 20: return QStringLiteral("h:mm");
    case 21: return QStringLiteral("h:mm:ss");
    case 22: return QStringLiteral("yyyy-mm-dd h:mm");
    // The second section shows negatives in brackets without a minus; "[Red]" shows nothing in
    // plain text.
    case 37: return QStringLiteral("#,##0 ;(#,##0)");
    case 38: return QStringLiteral("#,##0 ;[Red](#,##0)");
    case 39: return QStringLiteral("#,##0.00;(#,##0.00)");
    case 40: return QStringLiteral("#,##0.00;[Red](#,##0.00)");
    case 45: return QStringLiteral("mm:ss");
    case 46: return QStringLiteral("[h]:mm:ss");
    case 47: return QStringLiteral("mm:ss.0");
    case 48: return QStringLiteral("##0.0E+0");
    case 49: return QStringLiteral("@");
    default: return {};
    }
}

bool isDateCode(const QString& code)
{
    // Only the first section decides, so a code whose later sections alone hold dates does not
    // count.
    return hasDatePart(tokenize(sections(code).constFirst()));
}

QString formatNumber(double value, const QString& code, bool date1904)
{
    // Non-finite values go straight to General, whatever the code.
    if (code.isEmpty() || code.compare(QStringLiteral("General"), Qt::CaseInsensitive) == 0 || !std::isfinite(value))
        return general(value);
    const QStringList parts = sections(code);
    QString section = parts.constFirst();
    bool minus = value < 0;
    // A non-empty negative section gets the value's magnitude and writes its own sign or brackets;
    // with an empty one, the first section is used and a minus is added.
    if (value < 0 && parts.size() >= 2 && !parts[1].isEmpty()) {
        section = parts[1];
        value = -value;
        minus = false; // the negative section writes its own sign or brackets
    } else if (value == 0 && parts.size() >= 3) {
        section = parts[2];
    }
    std::vector<Token> tokens = tokenize(section);
    if (section.compare(QStringLiteral("General"), Qt::CaseInsensitive) == 0)
        return general(value);
    // Fraction codes such as "# ?/?" are not laid out; their numbers show as General.
    if (section.contains(u'/') && !hasDatePart(tokens))
        return general(value); // fractions: shown as General
    if (hasDatePart(tokens))
        return formatDate(value, std::move(tokens), date1904);
    // The text carries a minus only if it shows a non-zero digit, so -0.001 under "0.00" shows
    // "0.00", not "-0.00".
    const QString text = formatPlain(std::fabs(value), tokens);
    bool anyDigit = false;
    for (const QChar c : text)
        anyDigit = anyDigit || (c.isDigit() && c != u'0');
    return minus && anyDigit ? u'-' + text : text;
}

} // namespace CellFormat
