import { describe, expect, it } from 'vitest';
import { listOfText, shareText } from './figures';

describe('shareText', () => {
  it.each([
    [null, '—'],
    [0, '0%'],
    [0.874, '87%'],
    [0.875, '88%'],
    [1, '100%'],
    [Number.NaN, '—'],
  ])('%s reads %s', (share, text) => {
    expect(shareText(share)).toBe(text);
  });
});

describe('listOfText', () => {
  it.each([
    ['', []],
    ['lumbre, casa lumbre ,lumbre', ['lumbre', 'casa lumbre']],
    ['a.example/app\n b.example , ,', ['a.example/app', 'b.example']],
  ])('%j', (text, words) => {
    expect(listOfText(text)).toEqual(words);
  });
});
