// Text helpers shared by the pages. Lengths and cuts count Unicode code points, so a cut never
// leaves half of a surrogate pair behind.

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
