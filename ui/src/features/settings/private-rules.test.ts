import { describe, expect, it } from 'vitest';
import { ruleRefusalText, ruleText } from './private-rules';

describe('private rules', () => {
  it.each([
    [{ kind: 'title', text: 'Banco' }, 'Título contiene «Banco»'],
    [{ kind: 'app', text: 'Signal' }, 'Aplicación contiene «Signal»'],
    [{ kind: 'url', text: 'mibanco.es' }, 'Dirección contiene «mibanco.es»'],
  ] as const)('reads %o as %s', (rule, text) => {
    expect(ruleText(rule)).toBe(text);
  });

  it.each([
    ['Esa regla ya está en la lista', 'Esa regla ya está en la lista'],
    ['La regla tiene más de 200 caracteres', 'La regla tiene más de 200 caracteres'],
    [
      'La lista ya tiene 200 reglas: quita alguna antes de añadir otra',
      'La lista ya tiene 200 reglas: quita alguna antes de añadir otra',
    ],
    ['UNIQUE constraint failed: private_rules.list', 'No se pudo guardar la regla'],
  ])('shows the refusal %s as %s', (error, shown) => {
    expect(ruleRefusalText(error)).toBe(shown);
  });
});
