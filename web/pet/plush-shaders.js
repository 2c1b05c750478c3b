// Shader programs of the plush characters: a three-band cel shade with bounce light and a soft rim,
// painted details (blush, muzzle, overalls, belly and zipper, shirt sleeve, inner ears, paw edges),
// the sideways ear bend, and the ink shell drawn behind every part. A detail is compiled in by its
// define and drawn where its uniform switch is on, so parts wearing different details can share a
// program. The ear bend is compiled in by EAR_BEND and off at uBend 0. The `along` attribute is
// read only by the details that use it.

export const CEL_VERT = /* glsl */ `
varying vec3 vN;
varying vec3 vV;
varying vec3 vP;
varying float vAlong;
attribute float along;
#ifdef EAR_BEND
uniform float uBend;
uniform float uSide;
#endif
void main() {
  vec3 p = position;
  vec3 n = normal;
  vAlong = along;
  vP = position;
#ifdef EAR_BEND
  float k = uBend * uSide * 1.15;
  if (abs(k) >= 0.002) {
    float th = k * p.y;
    float R = 1.0 / k;
    float c = cos(th);
    float s = sin(th);
    p = vec3(R * (1.0 - c) + p.x * c, R * s - p.x * s, p.z);
    n = vec3(n.x * c + n.y * s, -n.x * s + n.y * c, n.z);
  }
#endif
  vec4 mv = modelViewMatrix * vec4(p, 1.0);
  vN = normalize(normalMatrix * n);
  vV = normalize(-mv.xyz);
  gl_Position = projectionMatrix * mv;
}
`;

export const CEL_FRAG = /* glsl */ `
uniform vec3 uBase;
uniform vec3 uShade;
uniform vec3 uBounce;
uniform vec3 uRimCol;
uniform float uLitW;
uniform float uBounceW;
uniform float uRimAmt;
uniform float uCover;
uniform vec3 uSpot;
uniform vec3 uSpot2;
uniform vec3 uInk;
// details: switches, then colours and amounts
uniform float uBlush;
uniform float uMuzzle;
uniform float uOveralls;
uniform float uBelly;
uniform float uSleeve;
uniform float uPawEdge;
uniform float uEarLong;
uniform float uEarRound;
uniform vec3 uBlushCol;
uniform vec2 uBlushZ;
uniform vec3 uMuzzleCol;
uniform vec3 uMuzzleShade;
uniform vec3 uShirtCol;
uniform vec3 uShirtShade;
uniform vec3 uShirtHi;
uniform vec3 uBellyCol;
uniform vec3 uBellyShade;
uniform float uDarkTop;
uniform vec2 uPaw;
uniform vec3 uEarCol;
uniform vec3 uEarShade;
varying vec3 vN;
varying vec3 vV;
varying vec3 vP;
varying float vAlong;
const vec3 LIGHT = vec3(0.24, 0.72, 0.65);

vec3 cel(vec3 base, vec3 shade, vec3 bounce, vec3 n, vec3 v) {
  float ndl = dot(n, normalize(LIGHT));
  vec3 c = mix(shade, base, uLitW * smoothstep(-0.35, 0.25, ndl) + (1.0 - uLitW));
  c = mix(bounce, c, uBounceW * smoothstep(-0.92, -0.45, ndl) + (1.0 - uBounceW));
  float rim = pow(1.0 - max(dot(n, v), 0.0), 2.8) * smoothstep(-0.1, 0.6, n.y);
  return mix(c, uRimCol, uRimAmt * rim * smoothstep(-0.78, -0.32, ndl));
}
float aa(float d) { float w = fwidth(d) * 0.7 + 1e-4; return smoothstep(-w, w, d); }

void main() {
  vec3 n = normalize(vN);
  vec3 v = normalize(vV);
  if (!gl_FrontFacing) n = -n;
  vec3 p = vP;
  vec3 c = cel(uBase, uShade, uBounce, n, v);
#ifdef BLUSH
  if (uBlush > 0.5) {
    // uSpot: centre x, centre y, strength; uSpot2: radius x, radius y, falloff (0: oval edge)
    vec2 d = vec2((abs(p.x) - uSpot.x) / uSpot2.x, (p.y - uSpot.y) / uSpot2.y);
    float r2 = dot(d, d);
    float k = uSpot2.z > 0.0 ? exp(-uSpot2.z * r2) : smoothstep(1.12, 0.72, sqrt(r2));
    c = mix(c, uBlushCol, uSpot.z * k * smoothstep(uBlushZ.x, uBlushZ.x + uBlushZ.y, p.z));
  }
#endif
#ifdef MUZZLE
  if (uMuzzle > 0.5) {
    vec2 d = vec2(p.x / 0.245, (p.y + 0.195) / 0.155);
    float m = 1.0 - aa(length(d) - 1.0);
    vec3 cream = cel(uMuzzleCol, uMuzzleShade, uMuzzleCol, n, v);
    c = mix(c, cream, m * smoothstep(0.22, 0.36, p.z));
  }
#endif
#ifdef OVERALLS
  if (uOveralls > 0.5) {
    float neck = (1.0 - aa(0.03 + 2.2 * p.x * p.x - p.y)) * (1.0 - aa(abs(p.x) - 0.165));
    float shoulder = aa(abs(p.x) - 0.255) * aa(p.y - 0.04);
    vec3 shirt = cel(uShirtCol, uShirtShade, uShirtHi, n, v);
    c = mix(c, shirt, max(neck, shoulder) * step(-0.2, p.z + 0.3));
  }
#endif
#ifdef BELLY
  if (uBelly > 0.5) {
    if (p.z > 0.0) {
      vec2 d = vec2(p.x / 0.265, (p.y + 0.02) / 0.285);
      float m = (1.0 - aa(length(d) - 1.0)) * smoothstep(0.06, 0.12, p.z);
      c = mix(c, cel(uBellyCol, uBellyShade, uBellyCol, n, v), m);
    }
    float back = smoothstep(-0.08, -0.18, p.z);
    float line = (1.0 - aa(abs(p.x) - 0.014)) * step(-0.07, p.y) * step(p.y, 0.30);
    float rr = length(vec2(p.x, p.y + 0.14));
    float ring = (1.0 - aa(abs(rr - 0.055) - 0.013));
    c = mix(c, uInk, max(line, ring) * back);
  }
#endif
#ifdef DARKTOP
  if (uDarkTop > 0.0) c *= 1.0 - uDarkTop * smoothstep(0.16, 0.40, p.y);
#endif
#ifdef SLEEVE
  if (uSleeve > 0.5) {
    vec3 sleeve = cel(uShirtCol, uShirtShade, uShirtCol, n, v);
    c = mix(sleeve, c, smoothstep(0.34, 0.40, vAlong));
    c *= 1.0 - 0.08 * step(0.35, vAlong) * step(vAlong, 0.42);
  }
#endif
#ifdef PAW_EDGE
  if (uPawEdge > 0.5) {
    // uPaw: shade, ink
    c *= 1.0 - uPaw.x * smoothstep(0.35, 0.85, vAlong) * (1.0 - smoothstep(-0.1, 0.45, n.y));
    c = mix(c, uInk, uPaw.y * smoothstep(0.42, 0.75, vAlong) * smoothstep(0.50, 0.16, dot(n, v)) * (1.0 - uCover));
  }
#endif
#ifdef EAR_LONG
  if (uEarLong > 0.5) {
    float t = p.y / 0.78;
    float hw = mix(0.068, 0.042, t);
    vec2 d = vec2(p.x / hw, (t - 0.5) / 0.35);
    float m = (1.0 - aa(length(d) - 1.0)) * smoothstep(0.012, 0.042, p.z) * step(0.14, t) * step(t, 0.86);
    c = mix(c, cel(uEarCol, uEarCol * 0.94, uEarCol, n, v), m);
  }
#endif
#ifdef EAR_ROUND
  if (uEarRound > 0.5) {
    // uSpot.x: the side (-1 left, 1 right)
    vec2 d = vec2((p.x + uSpot.x * 0.02) / 0.155, (p.y + 0.025) / 0.148);
    float r = length(d);
    float front = smoothstep(0.01, 0.04, p.z);
    c = mix(c, cel(uEarCol, uEarShade, uEarCol, n, v), (1.0 - aa(r - 0.84)) * front);
    c = mix(c, uInk, (1.0 - aa(abs(r - 0.89) - 0.09)) * front);
  }
#endif
  gl_FragColor = vec4(c, 1.0);
}
`;

// The ink shell: back faces pushed out along the view-space normal. One program for every shell:
// the ear bend is compiled in when any part bends and is off at uBend 0, and uAlong 1 thins the
// shell toward the root of a part that carries the `along` attribute.
export const OUTLINE_VERT = /* glsl */ `
uniform float uThick;
uniform float uAlong;
attribute float along;
#ifdef EAR_BEND
uniform float uBend;
uniform float uSide;
#endif
void main() {
  vec3 p = position;
  vec3 n = normal;
  float thick = uThick;
#ifdef EAR_BEND
  float k = uBend * uSide * 1.15;
  if (abs(k) >= 0.002) {
    float th = k * p.y;
    float R = 1.0 / k;
    float c = cos(th);
    float s = sin(th);
    p = vec3(R * (1.0 - c) + p.x * c, R * s - p.x * s, p.z);
    n = vec3(n.x * c + n.y * s, -n.x * s + n.y * c, n.z);
  }
#endif
  if (uAlong > 0.5) thick *= smoothstep(0.02, 0.12, along);
  vec4 mv = modelViewMatrix * vec4(p, 1.0);
  mv.xyz += normalize(normalMatrix * n) * thick;
  gl_Position = projectionMatrix * mv;
}
`;

export const OUTLINE_FRAG = /* glsl */ `
uniform vec3 uInk;
void main() { gl_FragColor = vec4(uInk, 1.0); }
`;
