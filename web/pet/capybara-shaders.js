// GLSL of the capybara: one soft vinyl-toy shading model for every surface, the body's skinning of
// both arms and the waist, the head's snout and mouths, the eyes, ears, legs, caps and mouse.
// Colours are sRGB triples; the shaders write them as they are (no output conversion), and colours
// that come from three.js colour objects (linear) are taken back to sRGB first.

// The shading model without screen-space derivatives, so vertex stages can use it too.
const SHADE_GLSL = /* glsl */ `
vec3 toSrgb(vec3 c) {
  vec3 lo = c * 12.92;
  vec3 hi = 1.055 * pow(max(c, vec3(0.0)), vec3(1.0 / 2.4)) - 0.055;
  return mix(lo, hi, step(vec3(0.0031308), c));
}
float sm(float a, float b, float v) { return smoothstep(a, b, v); }
float fallEdge(float a, float b, float v) { float u = clamp((v - a) / (b - a), 0.0, 1.0); return u * u * (3.0 - 2.0 * u); }
const vec3 LIGHT_DIR = vec3(0.0966, 0.5617, 0.8219);
vec3 shadeVinyl(vec3 base, vec3 shade, vec3 hi, vec3 rimC, float rimAmt, vec3 n, vec3 v) {
  float ndl = dot(n, normalize(vec3(0.08, 0.56, 0.82)));
  float lit = smoothstep(-0.46, 0.36, ndl);
  float spec = smoothstep(0.55, 0.94, ndl);
  vec3 c = mix(shade, base, 0.85 * lit + 0.15);
  c = mix(c, hi, 0.22 * spec);
  float f = 1.0 - max(dot(n, v), 0.0);
  return mix(c, rimC, f * f * f * rimAmt);
}
// Single-colour desk parts: every tone from one linear colour.
vec3 shadeSlab(vec3 color, vec3 n, vec3 v) {
  vec3 base = toSrgb(color);
  return shadeVinyl(base, base * vec3(0.80, 0.74, 0.66), mix(base, vec3(1.0), 0.25), base * 0.82, 0.16, n, v);
}
vec3 furShade(vec3 n, vec3 v) {
  return shadeVinyl(vec3(1.000, 0.905, 0.405), vec3(0.935, 0.735, 0.265), vec3(1.000, 0.968, 0.470), vec3(0.915, 0.700, 0.250), 0.20, n, v);
}
vec3 coverOutline(vec3 c, float amount, vec3 n, vec3 v) {
  float edge = 1.0 - smoothstep(0.16, 0.38, dot(n, v));
  return mix(c, vec3(0.74, 0.46, 0.12), amount * edge * 0.58);
}
`;

// Lit colours of the capybara's parts; with VERTEX_LIT defined (the low tier) the vertex stages
// evaluate them and the fragment stages keep only the masks, seams and marks. The pet's meshes are
// fine enough for the difference not to show.
const PART_SHADE_GLSL = /* glsl */ `
vec3 shortsShade(vec3 n, vec3 v) {
  vec3 s = shadeVinyl(vec3(0.930, 0.500, 0.222), vec3(0.835, 0.398, 0.148), vec3(0.985, 0.598, 0.318), vec3(0.768, 0.352, 0.125), 0.16, n, v);
  // matte cloth: lighting pulled towards the middle
  return mix(s, vec3(0.930, 0.500, 0.222) * 0.96, 0.38);
}
vec3 snoutShade(vec3 n, vec3 v) {
  return shadeVinyl(vec3(0.996, 0.628, 0.048), vec3(0.945, 0.455, 0.018), vec3(1.000, 0.768, 0.225), vec3(0.918, 0.475, 0.040), 0.14, n, v);
}
vec3 snoutMidShade(vec3 n, vec3 v) {
  return shadeVinyl(vec3(1.000, 0.672, 0.105), mix(vec3(0.935, 0.735, 0.265), vec3(0.945, 0.455, 0.018), 0.56), vec3(1.0, 0.80, 0.30), vec3(0.918, 0.475, 0.040), 0.14, n, v);
}
`;

// Vertex stage additions of VERTEX_LIT: fur everywhere, shorts on the body and legs (SHORTS_LIT),
// the snout on the head (SNOUT_LIT), from the view-space normal n and eye direction v.
// What the vertex stage hands the fragment stage when lighting per vertex.
const LIT_VARYINGS = /* glsl */ `
varying vec3 vFur;
#ifdef SHORTS_LIT
varying vec3 vShorts;
#endif
#ifdef SNOUT_LIT
varying vec3 vMid; varying vec3 vCore;
#endif
`;

const LIT_VERT_DECL = /* glsl */ `
#ifdef VERTEX_LIT
${LIT_VARYINGS}
${SHADE_GLSL}
${PART_SHADE_GLSL}
void shadeParts(vec3 n, vec3 v) {
  vFur = furShade(n, v);
  #ifdef SHORTS_LIT
  vShorts = shortsShade(n, v);
  #endif
  #ifdef SNOUT_LIT
  vMid = snoutMidShade(n, v);
  vCore = snoutShade(n, v);
  #endif
}
#else
void shadeParts(vec3 n, vec3 v) {}
#endif
`;

const LIT_FRAG_DECL = /* glsl */ `
#ifdef VERTEX_LIT
${LIT_VARYINGS}
#define FUR(n, v) vFur
#define SHORTS(n, v) vShorts
#define SNOUT_MID(n, v) vMid
#define SNOUT_CORE(n, v) vCore
#else
#define FUR(n, v) furShade(n, v)
#define SHORTS(n, v) shortsShade(n, v)
#define SNOUT_MID(n, v) snoutMidShade(n, v)
#define SNOUT_CORE(n, v) snoutShade(n, v)
#endif
`;

export const VINYL_GLSL = /* glsl */ `
${SHADE_GLSL}
${PART_SHADE_GLSL}
float aaMask(float d) { float w = fwidth(d) * 0.62 + 0.0001; return smoothstep(-w, w, d); }
`;

const QUAT_GLSL = /* glsl */ `
vec3 qrot(vec4 q, vec3 v) { return v + 2.0 * cross(q.xyz, cross(q.xyz, v) + q.w * v); }
vec4 qpart(vec4 q, float t) {
  vec4 a = mix(vec4(0.0, 0.0, 0.0, 1.0), q, t);
  return a / max(length(a), 1e-6);
}
`;

// Plain vertex stage: view-space position and normal, local position.
export const PLAIN_VERT = /* glsl */ `
varying vec3 vN; varying vec3 vV; varying vec3 vP;
${LIT_VERT_DECL}
void main() {
  vP = position;
  vec4 mv = modelViewMatrix * vec4(position, 1.0);
  vN = normalize(normalMatrix * normal);
  vV = normalize(-mv.xyz);
  shadeParts(vN, vV);
  gl_Position = projectionMatrix * mv;
}
`;

export const VELVET_FRAG = /* glsl */ `
uniform vec3 uBase; uniform vec3 uShade; uniform vec3 uHi; uniform vec3 uRim; uniform float uRimAmt;
uniform float uOpacity;
varying vec3 vN; varying vec3 vV; varying vec3 vP;
${VINYL_GLSL}
void main() {
  vec3 n = normalize(vN) * (gl_FrontFacing ? 1.0 : -1.0);
  gl_FragColor = vec4(shadeVinyl(uBase, uShade, uHi, uRim, uRimAmt, n, normalize(vV)), uOpacity);
}
`;

// Slabs and other single-colour desk parts: vinyl around a linear colour uniform.
export const SLAB_FRAG = /* glsl */ `
uniform vec3 uColor;
varying vec3 vN; varying vec3 vV; varying vec3 vP;
${VINYL_GLSL}
void main() {
  gl_FragColor = vec4(shadeSlab(uColor, normalize(vN), normalize(vV)), 1.0);
}
`;

// The vertex-lit stage of the low tier for the plain-coloured parts (desk, fruit): the same vinyl
// model per vertex, which a software rasteriser pays for per vertex instead of per pixel. Flat faces
// and small parts look the same either way. Slabs (uFromColor 1) derive their tones from their
// colour; the fruit passes its tones. One program serves both.
export const VINYL_VERT_LIT = /* glsl */ `
uniform vec3 uBase; uniform vec3 uShade; uniform vec3 uHi; uniform vec3 uRim; uniform float uRimAmt;
uniform vec3 uColor; uniform float uFromColor;
varying vec3 vColor;
${SHADE_GLSL}
void main() {
  vec4 mv = modelViewMatrix * vec4(position, 1.0);
  vec3 n = normalize(normalMatrix * normal);
  vec3 v = normalize(-mv.xyz);
  vColor = uFromColor > 0.5 ? shadeSlab(uColor, n, v) : shadeVinyl(uBase, uShade, uHi, uRim, uRimAmt, n, v);
  gl_Position = projectionMatrix * mv;
}
`;

export const LIT_FRAG = /* glsl */ `
uniform float uOpacity;
varying vec3 vColor;
void main() {
  gl_FragColor = vec4(vColor, uOpacity);
}
`;

const CAP_SHADE_GLSL = /* glsl */ `
vec3 capShade(vec3 color, float top, vec3 n, vec3 v) {
  vec3 base = toSrgb(color);
  base = mix(base * vec3(0.82, 0.75, 0.66), base, top);
  return shadeVinyl(base, base * vec3(0.86, 0.80, 0.72), mix(base, vec3(1.0), 0.3), base * 0.85, 0.12, n, v);
}
`;

// Key caps; with VERTEX_LIT defined the colour is shaded here and the fragment stage only copies it.
export const CAP_VERT = /* glsl */ `
varying vec3 vN; varying vec3 vV; varying vec3 vColor; varying float vTop;
#ifdef VERTEX_LIT
${SHADE_GLSL}
${CAP_SHADE_GLSL}
#endif
void main() {
  vec4 p = vec4(position, 1.0);
  vec3 nn = normal;
  #ifdef USE_INSTANCING
    p = instanceMatrix * p;
    nn = mat3(instanceMatrix) * nn;
  #endif
  #ifdef USE_INSTANCING_COLOR
    vColor = instanceColor;
  #else
    vColor = vec3(1.0);
  #endif
  vTop = step(0.5, normal.y);
  vec4 mv = modelViewMatrix * p;
  vN = normalize(normalMatrix * nn);
  vV = normalize(-mv.xyz);
  #ifdef VERTEX_LIT
    vColor = capShade(vColor, vTop, vN, vV);
  #endif
  gl_Position = projectionMatrix * mv;
}
`;

export const CAP_FRAG = /* glsl */ `
varying vec3 vN; varying vec3 vV; varying vec3 vColor; varying float vTop;
#ifdef VERTEX_LIT
void main() {
  gl_FragColor = vec4(vColor, 1.0);
}
#else
${VINYL_GLSL}
${CAP_SHADE_GLSL}
void main() {
  gl_FragColor = vec4(capShade(vColor, vTop, normalize(vN), normalize(vV)), 1.0);
}
#endif
`;

// Body: torso and arms as one mesh; arms and the upper half are posed here.
export const BODY_VERT = /* glsl */ `
attribute float armL; attribute float armR;
uniform vec4 uArmQL; uniform vec4 uArmQR;
uniform vec3 uPivotL; uniform vec3 uPivotR;
uniform vec2 uScaleL; uniform vec2 uScaleR;
uniform vec3 uBendL; uniform vec3 uBendR;
uniform vec3 uCovL[4]; uniform vec3 uCovR[4]; uniform float uCover;
uniform vec4 uWaistQ; uniform vec3 uWaistPivot;
uniform vec3 uBindShoulder; uniform vec3 uBindDir; uniform float uArmSeg;
varying vec3 vN; varying vec3 vV; varying vec3 vRest; varying float vArm;
${QUAT_GLSL}
${LIT_VERT_DECL}
float fallEdgeV(float a, float b, float v) { float u = clamp((v - a) / (b - a), 0.0, 1.0); return u * u * (3.0 - 2.0 * u); }
vec3 bez(vec3 c[4], float t) {
  float u = 1.0 - t;
  return u * u * u * c[0] + 3.0 * u * u * t * c[1] + 3.0 * u * t * t * c[2] + t * t * t * c[3];
}
vec3 bezTan(vec3 c[4], float t) {
  float u = 1.0 - t;
  return 3.0 * u * u * (c[1] - c[0]) + 6.0 * u * t * (c[2] - c[1]) + 3.0 * t * t * (c[3] - c[2]);
}
vec4 qFromTo(vec3 a, vec3 b) {
  vec4 q = vec4(cross(a, b), 1.0 + dot(a, b));
  return q / max(length(q), 1e-6);
}
void poseArm(inout vec3 p, inout vec3 n, float w, float side, vec4 q, vec3 pivot, vec2 sc, vec3 bend, vec3 cov[4]) {
  if (w <= 0.0) return;
  vec3 sh = vec3(uBindShoulder.x * side, uBindShoulder.yz);
  vec3 dir = normalize(vec3(uBindDir.x * side, uBindDir.yz));
  vec3 o = p - sh;
  float along = dot(o, dir);
  vec3 across = o - along * dir;
  float a2 = along > 0.0 ? along * sc.y : along;
  float t = clamp(along / uArmSeg, 0.0, 1.0);
  vec3 local = dir * a2 + across * sc.x + bend * (4.0 * t * (1.0 - t)) * fallEdgeV(0.22, 0.68, w);
  vec4 qw = qpart(q, w);
  vec3 posed = pivot + qrot(qw, local);
  vec3 pn = qrot(qw, n);
  if (uCover > 0.0) {
    // Covering the eyes: the arm follows a cubic curve, the cross-section turned with its tangent;
    // what lies beyond the arm's end is carried along the end tangent.
    vec3 tan = normalize(bezTan(cov, t));
    vec4 qc = qFromTo(dir, tan);
    vec3 beyond = dir * (along - clamp(along, 0.0, uArmSeg));
    vec3 cp = bez(cov, t) + qrot(qc, across * sc.x + beyond);
    float cw = uCover * smoothstep(0.10, 0.50, w);
    posed = mix(posed, cp, cw);
    pn = normalize(mix(pn, qrot(qc, n), cw));
  }
  float b = smoothstep(0.30, 0.92, w);
  p = mix(p, posed, b);
  n = normalize(mix(n, pn, b));
}
void main() {
  vec3 p = position;
  vec3 n = normal;
  vRest = position;
  poseArm(p, n, armL, -1.0, uArmQL, uPivotL, uScaleL, uBendL, uCovL);
  poseArm(p, n, armR, 1.0, uArmQR, uPivotR, uScaleR, uBendR, uCovR);
  float aw = max(armL, armR);
  vArm = aw;
  float ww = mix(smoothstep(-0.22, 0.20, position.y), 1.0, aw);
  vec4 wq = qpart(uWaistQ, ww);
  p = uWaistPivot + qrot(wq, p - uWaistPivot);
  n = qrot(wq, n);
  vec4 mv = modelViewMatrix * vec4(p, 1.0);
  vN = normalize(normalMatrix * n);
  vV = normalize(-mv.xyz);
  shadeParts(vN, vV);
  gl_Position = projectionMatrix * mv;
}
`;

export const BODY_FRAG = /* glsl */ `
uniform float uTyping; uniform float uCover;
varying vec3 vN; varying vec3 vV; varying vec3 vRest; varying float vArm;
${VINYL_GLSL}
${LIT_FRAG_DECL}
void main() {
  vec3 n = normalize(vN);
  vec3 v = normalize(vV);
  bool back = !gl_FrontFacing;
  if (back) n = -n;
  vec3 p = vRest;
  vec3 fur = FUR(n, v);
  // head's shadow across the chest and a warm chin shadow
  float chest = sm(0.0, 0.25, p.z) * sm(-0.05, 0.15, p.y) * (1.0 - vArm);
  float diag = aaMask(p.y - (0.165 + 0.31 * p.x));
  fur = mix(fur, mix(vec3(1.000, 0.955, 0.470), vec3(0.915, 0.760, 0.300), diag), 0.35 * chest);
  fur = mix(fur, vec3(0.90, 0.68, 0.24), 0.35 * sm(0.36, 0.52, p.y) * sm(0.1, 0.3, p.z) * (1.0 - vArm));
  fur = mix(fur, fur * vec3(0.955, 0.93, 0.88), 0.6 * vArm);
  vec3 shorts = SHORTS(n, v);
  float waist = -0.106 + 0.008 * cos(2.1 * p.x) * sm(-0.10, 0.34, p.z);
  float isShorts = (1.0 - aaMask(p.y - waist)) * (1.0 - step(0.5, vArm));
  vec3 c = mix(fur, shorts, isShorts);
  float seam = 1.0 - sm(0.0, 0.008, abs(p.y - (waist - 0.012)));
  c = mix(c, vec3(0.755, 0.365, 0.138), 0.36 * seam * (1.0 - step(0.5, vArm)));
  float band = 1.0 - sm(0.0, 0.01, abs(p.y - (waist - 0.042)));
  c = mix(c, c * 1.06, 0.5 * band * sm(0.0, 0.2, p.z) * isShorts);
  float grazing = 1.0 - sm(0.15, 0.55, dot(n, v));
  c = mix(c, mix(vec3(0.935, 0.770, 0.300), vec3(0.800, 0.360, 0.120), isShorts), 0.35 * grazing);
  c = mix(c, c * 0.94, 0.4 * uTyping * sm(0.1, 0.3, p.z) * sm(0.2, -0.1, p.y) * (1.0 - vArm));
  c = coverOutline(c, uCover * step(0.5, vArm), n, v);
  if (back) c = vec3(0.86, 0.74, 0.55) * 0.85;
  gl_FragColor = vec4(c, 1.0);
}
`;

export const HEAD_FRAG = /* glsl */ `
uniform float uShield; uniform float uLaugh; uniform float uShock; uniform float uCheeky;
varying vec3 vN; varying vec3 vV; varying vec3 vP;
${VINYL_GLSL}
${LIT_FRAG_DECL}
void main() {
  vec3 n = normalize(vN);
  vec3 v = normalize(vV);
  vec3 p = vP;
  vec3 fur = FUR(n, v);
  vec3 c = fur;
  c = mix(c, vec3(0.945, 0.775, 0.300), 0.50 * (1.0 - smoothstep(0.12, 0.70, dot(n, v))) * (1.0 - smoothstep(0.15, 0.65, n.y)));
  float ndl = dot(n, LIGHT_DIR);
  c = mix(c, vec3(1.000, 0.968, 0.470), 0.35 * smoothstep(0.30, 0.80, n.y) * smoothstep(0.2, 0.6, ndl));
  // tangerine contact shade
  float rr = length(p.xz);
  c = mix(c, vec3(0.92, 0.72, 0.18), 0.26 * sm(0.38, 0.45, p.y) * (1.0 - sm(0.12, 0.27, rr)));
  // snout
  float front = smoothstep(-0.26, 0.16, p.z);
  float rx = mix(0.665, 0.630, fallEdge(-0.15, -0.35, p.y)) + 0.14 * fallEdge(-0.38, -0.54, p.y) - 0.07 * fallEdge(0.02, 0.20, p.y);
  float ry = p.y < -0.15 ? 0.520 : 0.425;
  float dn = length(vec2(p.x / rx, (p.y + 0.15) / ry));
  vec3 mid = SNOUT_MID(n, v);
  float halo = (1.0 - aaMask(dn - 1.01)) * front * 0.94;
  c = mix(c, mid, halo);
  vec3 core = SNOUT_CORE(n, v);
  core = mix(core, mid, 0.36 * smoothstep(-0.12, 0.16, p.y));
  float coreM = (1.0 - aaMask(dn - 0.93)) * front * 0.99;
  c = mix(c, core, coreM);
  c = mix(c, mix(c, fur, 0.30), 0.55 * fallEdge(-0.36, -0.45, p.y) * (1.0 - smoothstep(0.2, 0.5, dot(n, v))));
  // paw shade around the eyes while the shield is up
  if (uShield > 0.0) {
    for (int i = 0; i < 2; i++) {
      float s = i == 0 ? -1.0 : 1.0;
      float e = length(vec2((p.x - 0.30 * s) / 0.20, (p.y - 0.22) / 0.36));
      c = mix(c, vec3(0.84, 0.56, 0.14), 0.30 * uShield * (1.0 - sm(0.7, 1.0, e)) * step(0.0, p.z));
    }
  }
  // mouths
  float mouthFront = smoothstep(0.30, 0.46, p.z) * (1.0 - step(0.14, p.y));
  vec3 ink = vec3(0.22, 0.09, 0.02);
  float open = max(uLaugh, max(uShock, uCheeky));
  float m = p.x / 0.184;
  if (abs(m) < 1.0) {
    float arc = -0.186 - 0.060 * (1.0 - m * m) + 0.010 * sm(0.75, 1.0, abs(m));
    float th = mix(0.0048, 0.0024, abs(m));
    float smile = 1.0 - aaMask(abs(p.y - arc) - th);
    c = mix(c, vec3(0.26, 0.10, 0.06), smile * mouthFront * (1.0 - sm(0.0, 0.24, open)));
  }
  if (uLaugh > 0.02 || uCheeky > 0.02) {
    bool laugh = uLaugh >= uCheeky;
    float amt = laugh ? uLaugh : uCheeky;
    vec2 ctr = laugh ? vec2(0.0, -0.035) : vec2(0.015, -0.155);
    vec2 size = laugh ? vec2(0.255, 0.235) * mix(0.42, 1.0, smoothstep(0.02, 0.32, amt)) : vec2(0.235, 0.115) * mix(0.45, 1.0, smoothstep(0.02, 0.32, amt));
    vec2 q = (p.xy - ctr) / size;
    if (!laugh) q = mat2(0.9872, 0.1593, -0.1593, 0.9872) * q;
    float bowl = laugh ? length(vec2(q.x, q.y / 0.96)) - 1.0 : max(q.y - (-0.02 + 0.32 * q.x * q.x), (-0.92 + 1.22 * q.x * q.x) - q.y);
    float lip = laugh ? q.y - (0.05 - 0.14 * q.x * q.x) : -1.0;
    float inside = (1.0 - aaMask(max(bowl, lip))) * mouthFront;
    vec3 mc = vec3(0.36, 0.12, 0.07);
    vec2 tc = laugh ? vec2(0.0, -0.78) : vec2(0.0, -0.82);
    vec2 tr = laugh ? vec2(0.62, 0.36) : vec2(0.58, 0.38);
    float tongue = 1.0 - aaMask(length((q - tc) / tr) - 1.0);
    mc = mix(mc, laugh ? vec3(0.68, 0.34, 0.28) : vec3(0.48, 0.20, 0.16), tongue);
    float upper = laugh ? (0.05 - 0.14 * q.x * q.x) : (-0.02 + 0.32 * q.x * q.x);
    float toothW = laugh ? 0.42 : 0.56;
    float tooth = (1.0 - aaMask(abs(q.x) - toothW)) * (1.0 - aaMask(upper - q.y - (laugh ? 0.23 : 0.28)));
    mc = mix(mc, vec3(0.97, 0.97, 0.95), tooth);
    float rim = 1.0 - aaMask(abs(max(bowl, lip)) - 0.05);
    c = mix(c, mc, inside * sm(0.0, 0.2, amt));
    c = mix(c, ink, rim * mouthFront * sm(0.0, 0.2, amt) * 0.8);
  }
  if (uShock > 0.22 && uLaugh < 0.35 && uCheeky < 0.35) {
    vec2 size = vec2(0.215, 0.105) * mix(0.38, 1.0, smoothstep(0.22, 0.75, uShock));
    vec2 q = (p.xy - vec2(0.0, -0.185)) / size;
    float up = q.y - (0.55 + 0.28 * q.x - 0.85 * q.x * q.x);
    float lo = (-0.42 + 0.20 * cos(3.14159 * q.x) + 0.22 * q.x * q.x * q.x * q.x) - q.y;
    float sides = abs(q.x) - 1.0;
    float d = max(max(up, lo), sides);
    float a = smoothstep(0.22, 0.48, uShock) * (1.0 - sm(0.20, 0.35, max(uLaugh, uCheeky)));
    vec3 mc = vec3(0.30, 0.10, 0.06);
    float tooth = (1.0 - aaMask(abs(q.x - 0.165) - 0.41)) * (1.0 - aaMask((0.55 + 0.28 * q.x - 0.85 * q.x * q.x) - q.y - 0.30));
    mc = mix(mc, vec3(0.95, 0.96, 0.98), tooth);
    c = mix(c, mc, (1.0 - aaMask(d)) * a * mouthFront);
  }
  gl_FragColor = vec4(c, 1.0);
}
`;

export const HAND_VERT = /* glsl */ `
attribute float crease;
varying vec3 vN; varying vec3 vV; varying vec3 vP; varying float vCrease;
${LIT_VERT_DECL}
void main() {
  vP = position; vCrease = crease;
  vec4 mv = modelViewMatrix * vec4(position, 1.0);
  vN = normalize(normalMatrix * normal);
  vV = normalize(-mv.xyz);
  shadeParts(vN, vV);
  gl_Position = projectionMatrix * mv;
}
`;

// Hands and ears share one program: uEar picks the part (an ear's inner patch, on the side uSide;
// a hand's crease, rim and cover outline). The ears' crease is 0.
export const HAND_FRAG = /* glsl */ `
uniform float uCover; uniform float uEar; uniform float uSide;
varying vec3 vN; varying vec3 vV; varying vec3 vP; varying float vCrease;
${VINYL_GLSL}
${LIT_FRAG_DECL}
void main() {
  vec3 n = normalize(vN);
  vec3 v = normalize(vV);
  vec3 c = FUR(n, v);
  if (uEar > 0.5) {
    float inner = length(vec2((vP.x + 0.006 * uSide) / 0.066, (vP.y + 0.030) / 0.096));
    c = mix(c, vec3(0.90, 0.62, 0.18), (1.0 - aaMask(inner - 1.0)) * step(0.0, vP.z));
    c = mix(c, vec3(1.0, 0.95, 0.52), 0.35 * (1.0 - aaMask(abs(inner - 1.15) - 0.08)) * step(0.0, vP.z));
  } else {
    c = mix(c, vec3(0.500, 0.235, 0.035), vCrease);
    c = mix(c, vec3(0.935, 0.770, 0.300), 0.30 * (1.0 - sm(0.1, 0.5, dot(n, v))));
    c = coverOutline(c, uCover, n, v);
  }
  gl_FragColor = vec4(c, 1.0);
}
`;

export const LEG_VERT = /* glsl */ `
attribute float legV;
uniform float uKnee; uniform float uKneeRoll;
varying vec3 vN; varying vec3 vV; varying vec3 vP; varying float vLegV; varying float vLocalY;
${QUAT_GLSL}
${LIT_VERT_DECL}
void main() {
  vec3 p = position; vec3 n = normal;
  float w = smoothstep(0.30, 0.72, legV);
  vec3 k = vec3(0.0, -0.26, -0.07);
  float ax = uKnee * w; float az = uKneeRoll * w;
  vec4 qx = vec4(sin(ax * 0.5), 0.0, 0.0, cos(ax * 0.5));
  vec4 qz = vec4(0.0, 0.0, sin(az * 0.5), cos(az * 0.5));
  p = k + qrot(qz, qrot(qx, p - k));
  n = qrot(qz, qrot(qx, n));
  vP = p; vLegV = legV; vLocalY = position.y;
  vec4 mv = modelViewMatrix * vec4(p, 1.0);
  vN = normalize(normalMatrix * n);
  vV = normalize(-mv.xyz);
  shadeParts(vN, vV);
  gl_Position = projectionMatrix * mv;
}
`;

export const LEG_FRAG = /* glsl */ `
varying vec3 vN; varying vec3 vV; varying vec3 vP; varying float vLegV; varying float vLocalY;
${VINYL_GLSL}
${LIT_FRAG_DECL}
void main() {
  vec3 n = normalize(vN); vec3 v = normalize(vV);
  vec3 fur = FUR(n, v);
  fur = mix(fur, vec3(0.935, 0.770, 0.300), 0.3 * (1.0 - sm(0.2, 0.6, dot(n, v))));
  vec3 shorts = SHORTS(n, v);
  float isShorts = (1.0 - aaMask(vLegV - 0.685)) * (1.0 - step(0.13, vLocalY));
  vec3 c = mix(fur, shorts, isShorts);
  c = mix(c, vec3(0.755, 0.365, 0.138), (1.0 - aaMask(abs(vLegV - 0.685) - 0.006)) * 0.8);
  c = mix(c, c * 0.86, sm(0.685, 0.72, vLegV) * (1.0 - sm(0.72, 0.78, vLegV)));
  gl_FragColor = vec4(c, 1.0);
}
`;

export const BUBBLE_FRAG = /* glsl */ `
uniform float uAmount;
varying vec3 vN; varying vec3 vV; varying vec3 vP;
void main() {
  vec3 n = normalize(vN); vec3 v = normalize(vV);
  float fres = pow(1.0 - max(dot(n, v), 0.0), 2.0);
  float spec = pow(max(dot(reflect(-normalize(vec3(0.3, 0.6, 0.8)), n), v), 0.0), 24.0);
  vec3 c = mix(vec3(0.86, 0.93, 1.0), vec3(1.0, 0.97, 0.86), smoothstep(-1.0, 1.0, vP.y / 0.145));
  float a = min((0.18 + 0.70 * fres + 0.80 * spec) * uAmount, 0.94);
  gl_FragColor = vec4(c + spec, a);
}
`;

// The small parts share one program, the part picked by uPart: 0 the mouse's shell (its skirt,
// palm, button and seams), 1 an eye (iris, pupil, highlight, ring and lid on the side uSide), 2 a
// flat linear colour (the wheel's rings, the mouse's outline) written in the page's output encoding
// the way three.js's basic material writes it.
export const PART_FRAG = /* glsl */ `
uniform float uPart;
uniform float uClick; uniform vec3 uHit;
uniform vec2 uLook; uniform float uLid; uniform float uHappy; uniform float uZen; uniform float uShock; uniform float uSide;
uniform vec3 uColor;
varying vec3 vN; varying vec3 vV; varying vec3 vP;
${VINYL_GLSL}
void main() {
  if (uPart > 1.5) {
    gl_FragColor = linearToOutputTexel(vec4(uColor, 1.0));
  } else if (uPart > 0.5) {
    vec2 e = vP.xy;
    float s = uSide;
    vec3 c = mix(vec3(0.995, 0.997, 1.000), vec3(0.86, 0.90, 0.95), sm(0.2, 1.0, e.y));
    vec2 look = vec2(clamp(uLook.x, -0.23, 0.23), clamp(0.6 * uLook.y, -0.10, 0.05));
    if (look.x * s < 0.0) look.x *= 0.48;
    vec2 ic = mix(vec2(-0.28 * s, -0.13), vec2(-0.10 * s, 0.02), uShock) + look;
    float ir = mix(0.82, 0.66, uShock);
    float di = length(e - ic);
    vec3 iris = mix(vec3(0.27, 0.42, 0.68), vec3(0.47, 0.66, 0.88), sm(-0.6, 0.6, (e.x - ic.x) * s * -1.0 + (e.y - ic.y) * 0.5));
    iris = mix(iris, vec3(0.17, 0.27, 0.48), sm(ir * 0.82, ir, di));
    c = mix(c, iris, 1.0 - aaMask(di - ir));
    float pr = mix(0.62, 0.46, uShock);
    vec2 pc = ic + vec2(-0.07 * s, 0.0);
    float dp = length(vec2(e.x - pc.x, (e.y - pc.y) / 1.08));
    c = mix(c, vec3(0.01, 0.015, 0.03), 1.0 - aaMask(dp - pr));
    vec2 hl = pc + vec2(0.24, 0.27) * (pr / 0.62);
    c = mix(c, vec3(1.0), 1.0 - aaMask(length(e - hl) - 0.182 * pr / 0.62));
    float r = length(e);
    c = mix(c, vec3(0.42, 0.28, 0.16), (1.0 - aaMask(r - 0.965)) * aaMask(r - 0.885));
    // upper lid
    vec3 n = normalize(vN);
    vec3 lidC = furShade(normalize(vec3(0.0, 0.35, 1.0)), vec3(0.0, 0.0, 1.0));
    float level = mix(1.08, -1.08, clamp(uLid / 0.82, 0.0, 1.0)) - 0.12 * e.x * e.x * uLid;
    float level2 = mix(1.12, 0.08, uZen);
    float lv = min(level, level2);
    float lid = aaMask(e.y - lv);
    c = mix(c, lidC, lid);
    float crease = (1.0 - aaMask(abs(e.y - lv) - 0.05)) * step(0.02, max(uLid, uZen)) * step(max(uLid, uZen), 0.98) * step(lv, 1.0);
    c = mix(c, vec3(0.24, 0.13, 0.06), crease);
    float sleepArc = sm(0.76, 0.92, uLid);
    float happyArc = sm(0.35, 0.68, uHappy);
    if (sleepArc + happyArc > 0.0) {
      float ax = clamp(e.x / 0.62, -1.0, 1.0);
      float y1 = 0.06 + 0.30 * e.x * e.x;
      float y2 = 0.30 - 0.44 * e.x * e.x;
      float onX = 1.0 - aaMask(abs(e.x) - 0.62);
      float a1 = (1.0 - aaMask(abs(e.y - y1) - 0.082)) * onX * sleepArc;
      float a2 = (1.0 - aaMask(abs(e.y - y2) - 0.082)) * onX * happyArc;
      c = mix(c, lidC, max(happyArc, sleepArc) * (1.0 - lid));
      c = mix(c, vec3(0.24, 0.13, 0.06), max(a1, a2));
    }
    gl_FragColor = vec4(c, 1.0);
  } else {
    vec3 n = normalize(vN); vec3 v = normalize(vV); vec3 p = vP;
    vec3 skirt = shadeVinyl(vec3(0.996, 0.875, 0.495), vec3(0.915, 0.725, 0.295), vec3(1.000, 0.945, 0.690), vec3(0.840, 0.610, 0.215), 0.20, n, v);
    vec3 palm = shadeVinyl(vec3(1.000, 0.942, 0.785), vec3(0.945, 0.815, 0.575), vec3(1.000, 0.985, 0.900), vec3(0.885, 0.695, 0.405), 0.18, n, v);
    vec3 bBase = vec3(1.000, 0.988, 0.945);
    vec3 hit = toSrgb(uHit);
    vec3 btn = shadeVinyl(mix(bBase, mix(bBase, hit, 0.42), uClick), vec3(0.942, 0.865, 0.735), vec3(1.000, 1.000, 0.995), vec3(0.900, 0.780, 0.590), 0.15, n, v);
    float creaseZ = 0.042 - 0.22 * p.x * p.x;
    vec3 top = mix(palm, btn, aaMask(p.z - creaseZ));
    vec3 c = mix(skirt, top, aaMask(p.y - 0.058));
    vec3 seam = vec3(0.55, 0.31, 0.13);
    c = mix(c, seam, 1.0 - aaMask(abs(p.y - 0.058) - 0.0035));
    c = mix(c, seam, (1.0 - aaMask(abs(p.z - creaseZ) - 0.0035)) * step(0.058, p.y));
    c = mix(c, seam, (1.0 - aaMask(abs(p.x) - 0.003)) * step(creaseZ, p.z) * step(0.058, p.y));
    c = mix(c, c * 0.9, (1.0 - sm(0.03, 0.075, length(p.xz - vec2(0.0, -0.110)))) * step(0.058, p.y));
    gl_FragColor = vec4(c, 1.0);
  }
}
`;

// The key legends: the atlas's texels written in the page's output encoding the way three.js's
// basic material writes them.
export const LEGEND_VERT = /* glsl */ `
varying vec2 vUv;
void main() {
  vUv = uv;
  gl_Position = projectionMatrix * (modelViewMatrix * vec4(position, 1.0));
}
`;

export const LEGEND_FRAG = /* glsl */ `
uniform sampler2D uMap;
varying vec2 vUv;
void main() {
  gl_FragColor = linearToOutputTexel(texture2D(uMap, vUv));
}
`;
