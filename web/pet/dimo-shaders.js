// Dimo's flat-colour zone shading: one vertex and one fragment program for every blue and white
// surface, the colour zones (face mask, forehead V, cheek marks, ear and star tips, collar
// shading) computed from object-space coordinates; the face (eyes, glints, nose, mouth) is drawn
// on the head in the same pass. Colours are sRGB and written as they are. The head is its own
// program (MODE_DHEAD); the other surfaces share one and pick their zones by `uMode`
// (ZONE_MODES), so a surface more costs no program link.

export const ZONE_MODES = Object.freeze({ PLAIN: 0, EAR: 1, STAR: 2, COLLAR: 3 });

export const ZONE_VERT = /* glsl */ `
attribute vec3 aRest;
uniform float uLift;
varying vec3 vN;
varying vec3 vW;
varying vec3 vRest;
varying vec3 vLocal;
void main() {
  vRest = aRest;
  vLocal = position;
  vec4 w = modelMatrix * vec4(position, 1.0);
  vW = w.xyz;
  vN = normalize(mat3(modelMatrix) * normal);
  vec4 mv = viewMatrix * w;
  // pulled toward the camera in depth only (the collar stays in front of the leg roots)
  vec4 clip = projectionMatrix * mv;
  vec4 near = projectionMatrix * vec4(mv.xy, mv.z + uLift, 1.0);
  clip.z = near.z / near.w * clip.w;
  gl_Position = clip;
}
`;

export const ZONE_FRAG = /* glsl */ `
uniform vec3 cBase;
uniform vec3 cWhite;
uniform vec3 cYellow;
uniform vec3 cOrange;
uniform vec3 cNavy;
uniform float uFresnel;
uniform float uMode;      // ZONE_MODES
// face
uniform float uLid;
uniform float uAngry;
uniform float uEyeMode;   // 0 open, 1 happy arc, 2 sleepy arc, 3 squeezed
uniform vec2 uGaze;
uniform float uGlint;
uniform vec4 uMouth;      // open, wide, tongue, tongueX
uniform float uFrown;
varying vec3 vN;
varying vec3 vW;
varying vec3 vRest;
varying vec3 vLocal;

float aa(float d) { float w = fwidth(d) * 0.8 + 1e-5; return smoothstep(-w, w, d); }
float smax(float a, float b, float k) { float h = clamp(0.5 + 0.5 * (a - b) / k, 0.0, 1.0); return mix(b, a, h) + k * h * (1.0 - h); }
float smin(float a, float b, float k) { return -smax(-a, -b, k); }
float tent(float x, float w) { return max(0.0, 1.0 - abs(x) / w); }

float dimoFringe(float ax) {
  float inner = ax < 0.28 ? mix(0.73, 0.905, ax / 0.28) : mix(0.905, 0.695, clamp((ax - 0.28) / 0.27, 0.0, 1.0));
  return inner + 0.065 * tent(ax - 0.67, 0.13) - 0.24 * smoothstep(0.67, 0.95, ax);
}
float dimoMask(vec3 d) {
  float zc = 0.21 - 0.09 * smoothstep(0.35, -0.4, d.y) - 0.08 * smoothstep(0.72, 0.94, d.y);
  float side = (d.z - zc) * 1.4;
  return smax(min(side, (dimoFringe(abs(d.x)) - d.y) * 1.2), min((-0.6 - d.y) * 1.5, (d.z + 0.02) * 1.5), 0.18);
}

// Returns rgb with alpha = coverage of the face feature at the unit-sphere direction d.
vec4 eye(vec3 d, float side) {
  vec2 q = vec2((d.x - side * 0.415) / 0.156, (d.y + 0.015) / 0.194);
  float xo = side * q.x;
  vec4 o = vec4(0.0);
  // far from this eye (its brow reaches 1.1 above the centre): nothing to draw
  if (d.z < 0.0 || abs(q.x) > 1.25 || q.y > 1.3 || q.y < -1.15) return o;
  if (uEyeMode < 0.5) {
    float disc = 1.0 - length(vec2(q.x, q.y / 0.96));
    float cut = 0.80 - 0.15 * uAngry + (0.26 + 0.30 * uAngry) * xo - q.y;
    float blink = mix(1.1, -1.0, uLid) - 0.22 * q.x * q.x * uLid - q.y;
    float inside = min(disc, min(cut, blink));
    float cov = aa(inside);
    vec3 c = vec3(0.09, 0.065, 0.06);
    float lower = 1.0 - length(vec2(q.x / 0.95, (q.y + 0.82) / 0.84));
    c = mix(c, vec3(0.50, 0.38, 0.33), 0.9 * aa(lower));
    float spot = 1.0 - length(vec2(q.x / 0.42, (q.y + 0.76) / 0.3));
    c = mix(c, vec3(0.64, 0.52, 0.47), 0.48 * aa(spot));
    c = mix(c, vec3(0.03, 0.025, 0.03), 1.0 - aa(disc - 0.1));
    // glints follow the gaze
    vec2 g = vec2(clamp(0.26 * uGaze.x, -0.3, 0.3), clamp(-0.2 * uGaze.y, -0.25, 0.2));
    float g1 = 1.0 - length((q - g - vec2(-0.26, 0.16)) / vec2(0.24, 0.24 * 0.156 / 0.194));
    float g2 = 1.0 - length((q - g - vec2(0.24, -0.46)) / vec2(0.085, 0.085 * 0.156 / 0.194));
    c = mix(c, vec3(1.0), aa(g1) * uGlint + aa(g2));
    o = vec4(c, cov);
    // brow flick from the outer upper corner
    float bw = 0.056 + 0.032 * uAngry;
    float band = min(-cut, cut + bw);
    band = min(band, min(xo - 0.15, 1.0 - xo));
    vec2 p = vec2(xo, q.y);
    vec2 A = vec2(0.20, 0.88 - 0.11 * uAngry), B = vec2(0.84, 1.04 + 0.04 * uAngry), C = vec2(0.60, 0.74 - 0.08 * uAngry);
    float e1 = (B.x - A.x) * (p.y - A.y) - (B.y - A.y) * (p.x - A.x);
    float e2 = (C.x - B.x) * (p.y - B.y) - (C.y - B.y) * (p.x - B.x);
    float e3 = (A.x - C.x) * (p.y - C.y) - (A.y - C.y) * (p.x - C.x);
    float tri = -max(e1, max(e2, e3));
    float brow = aa(max(band, tri)) * (1.0 - smoothstep(0.02, 0.25, uLid));
    o = mix(o, vec4(0.09, 0.065, 0.06, 1.0), brow);
    return o;
  }
  float x = q.x;
  float w;
  float y;
  if (uEyeMode < 1.5) {
    y = -0.35 + 0.75 * (1.0 - x * x);
    w = 0.18 * (1.0 - 0.72 * x * x);
  } else if (uEyeMode < 2.5) {
    y = 0.12 - 0.42 * (1.0 - x * x) - 0.1 * side * x;
    w = 0.18 * (1.0 - 0.72 * x * x);
  } else {
    float xs = side * x;
    float t = clamp((xs + 0.6) / 1.32, 0.0, 1.0);
    float up = abs(q.y - mix(-0.05, 0.62, t));
    float dn = abs(q.y - mix(-0.05, -0.5, t));
    float wv = 0.15 - 0.06 * smoothstep(-0.6, 0.72, xs);
    float ink = aa(wv - min(up, dn) * 0.9) * aa(0.72 - xs) * aa(xs + 0.66);
    return vec4(0.16, 0.24, 0.4, ink);
  }
  float ink = aa(w - abs(q.y - y)) * aa(0.92 - abs(x));
  return vec4(0.16, 0.24, 0.4, ink);
}

vec4 mouth(vec3 d) {
  if (d.z < 0.0 || abs(d.x) > 0.16 || d.y > -0.25 || d.y < -0.85) return vec4(0.0);
  float open = uMouth.x;
  float wide = uMouth.y;
  vec2 m = vec2(d.x / 0.145, (d.y + 0.4) / 0.352);
  vec2 p = vec2(m.x / max(wide, 0.3), 1.6 * m.y);
  float ax = abs(p.x);
  float curl = 0.2 * (1.0 - 0.35 * open) * mix(1.0, 1.35, clamp(wide - 1.0, 0.0, 1.0));
  float catLine = 0.42 - curl * sin(3.14159 * min(ax / 0.62, 1.0));
  float frownLine = 0.22 + 0.14 * cos(3.14159 * min(ax / 0.558, 1.0));
  float line = mix(catLine, frownLine, uFrown);
  vec4 o = vec4(0.0);
  // cavity below the line
  float hw = mix(0.34, 0.54, open);
  float depth = 1.02 * open;
  if (open > 0.01) {
    float cy = line - depth * 0.5;
    float cav = 1.0 - length(vec2(p.x / hw, (p.y - cy) / max(depth * 0.5, 0.001)));
    cav = min(cav, line - p.y + 0.02);
    float cc = aa(cav * 0.5);
    vec3 col = vec3(0.62, 0.17, 0.27);
    float tongue = 1.0 - length(vec2(p.x / (hw * 0.7), (p.y - (line - depth * 0.82)) / max(depth * 0.32, 0.001)));
    col = mix(col, vec3(0.95, 0.5, 0.57), aa(tongue * 0.5));
    o = vec4(col, cc);
  }
  float tg = uMouth.z;
  if (tg > 0.01 && open < 0.2) {
    vec2 tq = vec2((p.x - uMouth.w * 0.22) / 0.19, (p.y - (line - 0.02)) / (0.04 + 0.13 * tg));
    float tip = min(1.0 - length(tq), (line - p.y) * 4.0 + 0.2);
    vec3 tc = mix(vec3(0.95, 0.52, 0.6), vec3(1.0, 0.72, 0.77), clamp(0.5 - tq.y * 0.5, 0.0, 1.0));
    o = mix(o, vec4(tc, 1.0), aa(tip * 0.3));
  }
  float span = ax - 0.62 * (open > 0.01 ? 1.0 : 1.0);
  float split = open > 0.01 ? 1.0 - aa(hw - ax + 0.02) : 1.0;
  float ink = aa(0.036 - abs(p.y - line)) * aa(-span) * max(split, 0.0);
  float edge = open > 0.01 ? aa(0.036 - abs(length(vec2(p.x / hw, (p.y - (line - depth * 0.5)) / max(depth * 0.5, 0.001))) - 1.0) * 0.6) * aa(line - p.y + 0.02) : 0.0;
  o = mix(o, vec4(0.17, 0.2, 0.3, 1.0), max(ink, edge));
  return o;
}

void main() {
  vec3 n = normalize(vN);
  vec3 v = normalize(cameraPosition - vW);
  if (dot(n, v) < 0.0) n = -n;
  float l = clamp(dot(n, normalize(vec3(-0.35, 0.65, 0.7))) * 0.5 + 0.5, 0.0, 1.0);
  float lit = smoothstep(0.24, 0.62, l);
  vec3 shade = mix(vec3(0.76, 0.83, 0.94), vec3(1.0), lit);
  vec3 c = cBase;
  float fres = uFresnel;
#if defined(MODE_DHEAD)
  vec3 d = normalize(vRest);
  float mask = dimoMask(d);
  float mw = aa(mask * 0.5);
  c = mix(cBase, cWhite, mw);
  float ax = abs(d.x);
  float below = d.y - (0.235 + 1.46 * ax);
  float above = (0.445 + 0.65 * ax) - d.y;
  float vz = min(below, above);
  vec3 amber = vec3(0.52, 0.31, 0.02);
  float vOn = aa(vz) * mw;
  c = mix(c, amber, vOn);
  c = mix(c, cYellow, aa(vz - 0.018) * mw);
  vec2 cq = vec2(ax - 0.74, d.y + 0.185);
  vec2 cr = vec2(0.92 * cq.x + 0.39 * cq.y * sign(d.x), -0.39 * cq.x * sign(d.x) + 0.92 * cq.y);
  float cheek = min(0.068 - abs(cr.x), 0.088 - abs(cr.y));
  c = mix(c, cOrange, aa(cheek) * mw);
  c *= shade;
  // nose
  float nose = 1.0 - length(vec2(d.x / 0.025, (d.y + 0.22) / 0.02));
  c = mix(c, vec3(0.169, 0.165, 0.188), aa(nose * 0.025));
  vec4 m = mouth(d);
  c = mix(c, m.rgb, m.a);
  // (each eye draws nothing within 0.2 of the centre line: only the one on this side can show)
  vec4 e = eye(d, d.x < 0.0 ? -1.0 : 1.0);
  c = mix(c, e.rgb, e.a);
  gl_FragColor = vec4(c, 1.0);
  return;
#else
  if (uMode > 2.5) {
    // collar
    vec3 r = vRest;
    c = mix(cWhite * vec3(0.84, 0.80, 0.73), cWhite, smoothstep(0.24, 0.72, r.y));
    c *= mix(vec3(0.95, 0.93, 0.89), vec3(1.0), 1.0 - clamp(r.z, 0.0, 1.0));
    shade = mix(vec3(0.88, 0.85, 0.80), vec3(1.0), smoothstep(0.14, 0.72, l));
    fres = 0.0;
  } else if (uMode > 1.5) {
    // star
    float tip = vLocal.y - 0.235;
    c = mix(cBase, cYellow, aa(tip));
    c = mix(c, cNavy, 0.15 * aa(0.007 - abs(tip)));
    fres = 0.0;
  } else if (uMode > 0.5) {
    // ear
    vec3 p = vLocal;
    float cap = smin(p.x - 0.395, p.y - 0.16, 0.035);
    c = mix(cBase, cYellow, aa(cap));
    c = mix(c, cNavy, 0.11 * aa(0.006 - abs(cap)));
    fres = 0.0;
  }
#endif
  c *= shade;
  float rim = smoothstep(0.86, 0.99, 1.0 - max(dot(n, v), 0.0));
  c = mix(c, cNavy, 0.5 * rim * fres);
  gl_FragColor = vec4(c, 1.0);
}
`;

// Key caps: one instanced mesh; the instance colour (linear) shades the top, the sides darker.
export const CAP_VERT = /* glsl */ `
varying vec3 vColor;
varying float vTop;
varying vec3 vN;
void main() {
  vec4 p = vec4(position, 1.0);
  #ifdef USE_INSTANCING
    p = instanceMatrix * p;
  #endif
  #ifdef USE_INSTANCING_COLOR
    vColor = instanceColor;
  #else
    vColor = vec3(1.0);
  #endif
  vTop = step(0.5, normal.y);
  vN = normalize(mat3(modelMatrix) * normal);
  gl_Position = projectionMatrix * modelViewMatrix * p;
}
`;
export const CAP_FRAG = /* glsl */ `
varying vec3 vColor;
varying float vTop;
varying vec3 vN;
vec3 toSrgb(vec3 c) {
  return mix(c * 12.92, 1.055 * pow(max(c, vec3(0.0)), vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
void main() {
  vec3 base = toSrgb(vColor);
  float l = clamp(dot(normalize(vN), normalize(vec3(-0.35, 0.65, 0.7))) * 0.5 + 0.5, 0.0, 1.0);
  vec3 c = mix(base * vec3(0.72, 0.78, 0.9), base, vTop);
  c *= mix(vec3(0.86, 0.9, 0.97), vec3(1.0), smoothstep(0.3, 0.7, l));
  gl_FragColor = vec4(c, 1.0);
}
`;
