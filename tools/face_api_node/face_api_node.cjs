// What the reference runs share: PNG pictures read without any package, and
// @vladmandic/face-api's own bundle loaded under node.
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

// A minimal PNG reader: 8-bit grey, RGB or RGBA, not interlaced (what OpenCV writes).
function readPng(file) {
  const data = fs.readFileSync(file);
  let offset = 8;
  let width = 0; let height = 0; let channels = 0;
  const idat = [];
  while (offset < data.length) {
    const length = data.readUInt32BE(offset);
    const type = data.toString('ascii', offset + 4, offset + 8);
    const body = data.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0); height = body.readUInt32BE(4);
      const depth = body[8]; const colour = body[9];
      channels = { 0: 1, 2: 3, 6: 4 }[colour];
      if (depth !== 8 || !channels || body[12] !== 0) throw new Error(`${file}: only 8-bit grey, RGB or RGBA PNGs, not interlaced`);
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const pixels = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? pixels[y * stride + x - channels] : 0;
      const b = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c; const pa = Math.abs(p - a); const pb = Math.abs(p - b); const pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
      }
      pixels[y * stride + x] = (line[x] + predictor) & 255;
    }
  }
  const rgb = new Int32Array(width * height * 3);
  for (let i = 0; i < width * height; i++) {
    for (let k = 0; k < 3; k++) rgb[i * 3 + k] = pixels[i * channels + (channels === 1 ? 0 : k)];
  }
  return { width, height, rgb };
}

// The package's browser bundle carries TensorFlow.js; under node it only lacks
// the `util` module, which the bundle stubs out.
function loadFaceApi(packageDir) {
  const source = fs.readFileSync(path.join(packageDir, 'dist', 'face-api.js'), 'utf8');
  const patched = source.replace(/this\.util=\w+\(\)/, 'this.util=require("util")');
  return new Function('require', `${patched}\n;return faceapi;`)(require);
}

module.exports = { readPng, loadFaceApi };
