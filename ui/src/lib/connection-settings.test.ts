import { describe, expect, it } from 'vitest';
import { isLoopbackUrl, unreachableText } from './connection-settings';

describe('isLoopbackUrl', () => {
  it.each([
    ['http://127.0.0.1:8787', true],
    ['http://127.1.2.3', true],
    ['http://localhost:3000/base', true],
    ['http://LOCALHOST', true],
    ['http://[::1]:8080', true],
    ['https://tracker.vestrahold.example', false],
    ['http://127.0.0.1.evil.test', false],
    ['http://10.0.0.2', false],
    ['not a url', false],
    [null, false],
  ])('%s', (url, loopback) => {
    expect(isLoopbackUrl(url)).toBe(loopback);
  });
});

describe('unreachableText', () => {
  it.each([
    ['http://127.0.0.1:8787', 'Sin conexión con el servidor. Inicia el servidor local con ./scripts/run'],
    ['https://tracker.test', 'Sin conexión con el servidor'],
    [null, 'Sin conexión con el servidor'],
  ])('%s', (url, text) => {
    expect(unreachableText(url)).toBe(text);
  });
});
