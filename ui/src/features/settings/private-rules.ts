// The words the Privacidad section uses for a private-window rule, and which of the core's
// refusals it shows as they come.

import { errorText } from '../../lib/bridge';
import type { PrivateRule, PrivateRuleKind } from '../../lib/types';

export const RULE_KINDS: readonly { id: PrivateRuleKind; label: string; placeholder: string }[] = [
  { id: 'title', label: 'Título', placeholder: 'Banco' },
  { id: 'app', label: 'Aplicación', placeholder: 'Signal' },
  { id: 'url', label: 'Dirección', placeholder: 'mibanco.es' },
];

/** "Título contiene «Banco»": one rule as the member reads it. */
export function ruleText(rule: PrivateRule): string {
  const kind = RULE_KINDS.find((k) => k.id === rule.kind)?.label ?? rule.kind;
  return `${kind} contiene «${rule.text}»`;
}

/** The core refuses a rule in the member's words; anything else (a store failure) gets a plain sentence. */
const MEMBER_REFUSAL = /^(Escribe el texto|La regla|Esa regla|La lista ya tiene|Elige si la regla)/;

export function ruleRefusalText(error: unknown): string {
  const text = errorText(error).trim();
  return MEMBER_REFUSAL.test(text) ? text : 'No se pudo guardar la regla';
}
