// Text helpers shared by the pages. Lengths and cuts count Unicode code points, or UTF-16 code
// units where a format counts those; either way a cut never leaves half of a surrogate pair behind.

export function codePointLength(text) {
  let n = 0;
  for (const _ of String(text)) n++;
  return n;
}

export function cutCodePoints(text, max) {
  const s = String(text);
  if (s.length <= max) return s;
  let out = '';
  let n = 0;
  for (const ch of s) {
    if (n++ >= max) break;
    out += ch;
  }
  return out;
}

// `text` cut to at most `max` UTF-16 code units; a pair that the limit would split goes whole.
export function cutCodeUnits(text, max) {
  const s = String(text);
  if (s.length <= max) return s;
  const split = max > 0 && isHighSurrogate(s.charCodeAt(max - 1)) && isLowSurrogate(s.charCodeAt(max));
  return s.slice(0, split ? max - 1 : max);
}

const isHighSurrogate = (u) => u >= 0xd800 && u <= 0xdbff;
const isLowSurrogate = (u) => u >= 0xdc00 && u <= 0xdfff;
