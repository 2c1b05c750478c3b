// The hoodie doll's cel shading, a mode per part: PLAIN onesie, HOOD with its fold and red spots,
// EAR with the blue inner oval, HAIR with its sheen and the shadow of the hood opening, FACE with
// eyes, brows, blush and mouth. HAIR and FACE, the costly ones per pixel, are chosen by a define
// (MODE_HAIR, MODE_FACE) and link a program each; the three light ones share one program and are
// told apart by the uPart uniform (DOLL_PART), one program link fewer each at the first draw for
// a branch too light to cost a frame anything. Colours are sRGB values.

export const DOLL_PART = Object.freeze({ PLAIN: 0, HOOD: 1, EAR: 2 });

export const DOLL_VERT = /* glsl */ `
attribute vec2 aUv;
varying vec3 vPos;
varying vec3 vN;
varying vec2 vUv;
uniform vec3 uHeadOff;
void main() {
  vPos = position + uHeadOff;
  vN = normalize(normalMatrix * normal);
  vUv = aUv;
  gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
}
`;

export const DOLL_FRAG = /* glsl */ `
precision highp float;
varying vec3 vPos;
varying vec3 vN;
varying vec2 vUv;
uniform vec3 cBase;
uniform vec3 cShade;
uniform vec3 cHi;
uniform int uPart;
uniform float uHairMode;
uniform float uLook;
uniform float uLid;
uniform float uAngry;
uniform float uGrumpy;
uniform float uHappy;
uniform float uSqueeze;
uniform float uPet;
uniform float uOpen;
uniform float uWide;
uniform float uFrown;
uniform float uTongue;
uniform float uTongueX;

float aa(float d) { return clamp(0.5 - d / max(fwidth(d), 1e-4), 0.0, 1.0); }
float ell(vec2 p, vec2 c, vec2 r) { return length((p - c) / r) - 1.0; }

#if defined(MODE_HAIR) || defined(MODE_FACE)
// The face's coordinates of a point in head space.
vec2 faceCoord(vec3 p) { return vec2(p.x / 0.432, (p.y - 0.018) / 0.398); }
// The two bean brows: drawn on the face and again on the hair dome over it, so they show
// through the fringe.
vec3 brows(vec3 col, vec2 f) {
  for (int s = 0; s < 2; s++) {
    float side = s == 0 ? -1.0 : 1.0;
    vec2 c = vec2(side * 0.345, 0.255 + 0.03 * uPet - 0.04 * uGrumpy);
    float a = side * (0.14 - 0.34 * uGrumpy);
    vec2 d = f - c;
    d = mat2(cos(a), -sin(a), sin(a), cos(a)) * d;
    float e = length(d / vec2(0.045, 0.060)) - 1.0;
    col = mix(col, vec3(0.22, 0.38, 0.68), aa(e * 0.05));
    col = mix(col, vec3(0.54, 0.80, 1.00), aa((e + 0.35) * 0.05));
  }
  return col;
}
#endif

void main() {
  vec3 n = normalize(vN);
  float l = dot(n, normalize(vec3(-0.34, 0.74, 0.58))) * 0.5 + 0.5;
  float lit = smoothstep(0.30, 0.62, l);
  vec3 col = mix(cShade, cBase, lit);
  vec3 p = vPos;

#if !defined(MODE_HAIR) && !defined(MODE_FACE)
  if (uPart == ${DOLL_PART.HOOD}) {
  float v = vUv.y;
  float opening = smoothstep(0.2, 0.235, v) * (1.0 - smoothstep(0.29, 0.32, v));
  col = mix(col, vec3(0.76, 0.80, 0.89), 0.64 * opening);
  float upper = step(0.0, p.y - 0.02);
  float rim = exp(-pow((v - 0.244) / 0.017, 2.0));
  col = mix(col, vec3(0.32, 0.38, 0.51), min(0.88, 0.7 * rim * upper));
  vec2 q = vec2(abs(p.x) - 0.285, p.z - 0.005);
  float spot = length(q / vec2(0.055, 0.092)) - 1.0;
  if (p.y > 0.28) {
    float m = aa(spot * 0.06);
    float border = aa((abs(spot) - 0.12) * 0.06);
    col = mix(col, mix(vec3(0.56, 0.08, 0.11), vec3(0.76, 0.13, 0.16), lit), m);
    col = mix(col, vec3(0.30, 0.18, 0.22), 0.55 * border);
  }
  } else if (uPart == ${DOLL_PART.EAR}) {
  if (vUv.x >= 0.0) {
    float e = length(vec2((vUv.x - 0.5) / 0.27, (vUv.y - 0.54) / 0.31)) - 1.0;
    vec3 inner = mix(vec3(0.54, 0.69, 0.89), cHi, lit);
    col = mix(col, inner, aa(e * 0.1));
    col = mix(col, vec3(0.33, 0.40, 0.54), 0.86 * aa((abs(e) - 0.05) * 0.1));
  }
  }
#elif defined(MODE_HAIR)
  col = mix(col, cHi, 0.24 * smoothstep(0.62, 0.95, l));
  float r = length(vec2(p.x / 0.445, (p.y - 0.03) / 0.425));
  col = mix(col, vec3(0.20, 0.42, 0.77), 0.68 * smoothstep(0.68, 0.99, r) * step(p.y, 0.3));
  col = mix(col, vec3(0.14, 0.30, 0.60), 0.48 * smoothstep(0.85, 1.01, r) * step(p.y, 0.3));
  if (uHairMode < 0.5) {
    float g = 0.0;
    for (int i = 0; i < 3; i++) {
      float x0 = -0.12 + 0.12 * float(i);
      g = max(g, exp(-pow((p.x - x0 - 0.35 * (p.y - 0.38)) / 0.012, 2.0)) * smoothstep(0.26, 0.4, p.y) * smoothstep(0.2, 0.35, p.z));
    }
    col = mix(col, cShade, 0.55 * g);
    col = mix(col, brows(col, faceCoord(p)), smoothstep(0.10, 0.20, p.z));
  } else if (uHairMode < 1.5) {
    col = mix(col, cShade, 0.35 * (1.0 - smoothstep(0.0, 0.5, abs(n.x))) * step(0.5, abs(n.x)));
    col = mix(col, cHi, 0.3 * smoothstep(0.75, 0.95, l));
  } else {
    col = mix(col, cShade, 0.3 * smoothstep(0.2, 0.29, p.y));
    col = mix(col, cHi, 0.25 * smoothstep(0.7, 0.95, l));
  }
#else
  vec2 f = faceCoord(p);
  float front = smoothstep(0.10, 0.20, p.z);
  vec3 skin = col;
  skin = mix(skin, cShade, 0.76 * max(smoothstep(-0.22, -0.8, f.y), smoothstep(0.36, 0.95, abs(f.x))) * 0.5);
  skin = mix(skin, vec3(1.0, 0.97, 0.94), 0.14 * exp(-dot(f - vec2(0.0, 0.35), f - vec2(0.0, 0.35)) * 6.0));
  float bangLine = f.x < -0.52 ? mix(0.12, 0.66, (f.x + 1.0) / 0.48) : mix(0.66, 0.30, (f.x + 0.52) / 1.48);
  skin = mix(skin, cShade, 0.32 * smoothstep(bangLine - 0.12, bangLine + 0.02, f.y));

  // blush with three faint hatch lines
  for (int s = 0; s < 2; s++) {
    float side = s == 0 ? -1.0 : 1.0;
    vec2 c = vec2(side * 0.615, -0.485);
    float b = ell(f, c, vec2(0.142, 0.098));
    float soft = 1.0 - smoothstep(-0.6, 0.1, b);
    skin = mix(skin, vec3(0.975, 0.655, 0.555), 0.8 * soft);
    vec2 h = f - c;
    float hatch = abs(fract((h.x + 0.6 * h.y) / 0.07 + 0.5) - 0.5) * 0.07;
    skin = mix(skin, vec3(0.915, 0.505, 0.410), 0.7 * aa(hatch - 0.008) * step(b, -0.15));
  }

  skin = brows(skin, f);

  // eyes
  float shut = max(max(step(0.72, uLid), step(0.5, uHappy)), step(0.4, uSqueeze));
  for (int s = 0; s < 2; s++) {
    float side = s == 0 ? -1.0 : 1.0;
    vec2 e = (f - vec2(side * 0.565, -0.225)) / vec2(0.128, 0.168);
    if (shut > 0.5) {
      float dist;
      if (uSqueeze >= 0.4) {
        vec2 m = vec2(e.x * side, e.y);
        vec2 a0 = vec2(0.42, 0.32), b0 = vec2(-0.30, 0.0), c0 = vec2(0.42, -0.32);
        vec2 pa = m - a0, ba = b0 - a0;
        float d1 = length(pa - ba * clamp(dot(pa, ba) / dot(ba, ba), 0.0, 1.0));
        vec2 pb = m - b0, cb = c0 - b0;
        float d2 = length(pb - cb * clamp(dot(pb, cb) / dot(cb, cb), 0.0, 1.0));
        dist = min(d1, d2) - 0.16;
      } else {
        float y0 = uHappy >= 0.5 ? 0.24 - 0.62 * e.x * e.x : -0.14 + 0.44 * e.x * e.x;
        dist = max(abs(e.y - y0) - 0.15, abs(e.x) - 0.82);
      }
      skin = mix(skin, vec3(0.18, 0.22, 0.42), aa(dist * 0.12));
    } else {
      float sq = pow(pow(abs(e.x), 2.55) + pow(abs(e.y), 2.55), 1.0 / 2.55) - 1.0;
      float anger = mix(1.25, 0.62, uAngry) + 0.30 * uAngry * side * e.x - e.y;
      float lid = mix(1.16, -0.96, uLid) - 0.14 * e.x * e.x * uLid - e.y;
      float cut = max(sq, max(-anger, -lid));
      vec2 g = e - vec2(clamp(0.14 * uLook, -0.18, 0.18), 0.0);
      vec3 iris = mix(vec3(0.105, 0.125, 0.420), vec3(0.135, 0.165, 0.505), smoothstep(0.2, 0.9, g.y));
      iris = mix(iris, vec3(0.245, 0.430, 0.905), smoothstep(0.05, -0.45, g.y));
      iris = mix(iris, vec3(0.46, 0.70, 1.0), aa((length((g - vec2(0.0, -0.78)) / vec2(0.62, 0.3)) - 1.0) * 0.1));
      float glint = length(g - vec2(-0.34 * side, 0.14)) - 0.205;
      iris = mix(iris, vec3(1.0), aa(glint * 0.12));
      iris = mix(iris, vec3(1.0), 0.9 * aa((length(g - vec2(0.3 * side, -0.42)) - 0.08) * 0.12));
      skin = mix(skin, vec3(0.12, 0.13, 0.30), aa((cut - 0.08) * 0.12));
      skin = mix(skin, iris, aa(cut * 0.12));
      float crease = abs(e.y - 1.22 + 0.2 * e.x * e.x) - 0.05;
      skin = mix(skin, vec3(0.765, 0.525, 0.445), 0.62 * (1.0 - uAngry) * aa(crease * 0.12) * step(abs(e.x + 0.3 * side), 0.45));
    }
  }

  // mouth
  vec2 ms = vec2(0.106 * max(uWide, 0.35), 0.088);
  vec2 m = (f - vec2(0.0, -0.49)) / ms;
  float ax = abs(m.x);
  float smileY = -0.10 + 0.38 * pow(ax / 0.66, 2.0);
  float frownY = 0.18 + 0.22 * cos(3.14159 * ax / 0.66);
  float lineY = mix(smileY, frownY, uFrown);
  float open = uOpen > 0.02 ? uOpen : 0.0;
  if (open > 0.0) {
    float hw = mix(0.32, 0.48, open);
    vec2 cq = vec2(m.x / hw, (m.y - lineY * 0.5 + 0.45 * open) / (0.45 * open + 0.12));
    float cav = length(cq) - 1.0;
    vec3 mouthCol = mix(vec3(0.55, 0.14, 0.24), vec3(0.92, 0.48, 0.52), smoothstep(0.0, -0.8, cq.y) * step(length(cq - vec2(0.0, -0.6)), 0.7));
    skin = mix(skin, vec3(0.320, 0.165, 0.175), aa((cav - 0.15) * 0.1));
    skin = mix(skin, mouthCol, aa(cav * 0.1));
  } else {
    float d = max(abs(m.y - lineY) - 0.102 * 1.6, ax - 0.7);
    skin = mix(skin, vec3(0.320, 0.165, 0.175), aa(d * ms.y * 10.0) );
    if (uTongue > 0.01) {
      float t = length((m - vec2(0.42 * uTongueX, lineY - 0.18 * uTongue)) / vec2(0.2, 0.22)) - 1.0;
      skin = mix(skin, vec3(0.92, 0.48, 0.52), aa(t * 0.1) * step(m.y, lineY));
    }
  }
  col = mix(col, skin, front);
#endif

  gl_FragColor = vec4(col, 1.0);
}
`;
