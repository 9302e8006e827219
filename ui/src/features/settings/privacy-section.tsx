import { EyeOff, Lock, Plus, X } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { PillGroup } from '../../components/pills';
import { addPrivateRule, getPrivateRules, removePrivateRule } from '../../lib/bridge';
import type { PrivateRule, PrivateRuleKind, PrivateRules } from '../../lib/types';
import { RULE_KINDS, ruleRefusalText, ruleText } from './private-rules';
import { Row, RowText, Section } from './settings-parts';

const NO_RULES: PrivateRules = { builtIn: [], member: [], agency: [] };

/** "Privacidad": the windows the tracker records only as "Privado", and the member's own rules. */
export function PrivacySection() {
  const [rules, setRules] = useState<PrivateRules>(NO_RULES);
  const [kind, setKind] = useState<PrivateRuleKind>('title');
  const [text, setText] = useState('');
  const [refusal, setRefusal] = useState<string | null>(null);

  const load = useCallback(async () => {
    try {
      setRules(await getPrivateRules());
    } catch (error) {
      console.error('Failed to read the private-window rules:', error);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load]);

  const add = async () => {
    try {
      await addPrivateRule({ kind, text });
      setText('');
      setRefusal(null);
      await load();
    } catch (error) {
      console.error('Failed to add a private-window rule:', error);
      setRefusal(ruleRefusalText(error));
    }
  };

  const remove = async (rule: PrivateRule) => {
    try {
      await removePrivateRule(rule);
      await load();
    } catch (error) {
      console.error('Failed to remove a private-window rule:', error);
    }
  };

  const placeholder = RULE_KINDS.find((k) => k.id === kind)?.placeholder ?? '';

  return (
    <Section icon={EyeOff} color="text-accent" title="Privacidad">
      <Row>
        <RowText
          icon={Lock}
          title="Ventanas privadas"
          line="Mientras una ventana privada está delante, su tiempo cuenta como trabajado con el nombre «Privado»: ni su título ni su aplicación se guardan ni se envían, y no se hacen capturas."
        />
      </Row>
      <Row>
        <div className="flex flex-1 flex-col gap-2">
          <PillGroup
            look="filled-on-card"
            className="flex gap-2"
            label="Qué mira la regla"
            options={RULE_KINDS.map(({ id, label }) => ({ id, label }))}
            chosen={kind}
            onChoose={setKind}
          />
          <form
            className="flex gap-2"
            onSubmit={(event) => {
              event.preventDefault();
              void add();
            }}
          >
            <input
              aria-label="Texto de la regla"
              value={text}
              maxLength={400}
              onChange={(event) => setText(event.target.value)}
              placeholder={placeholder}
              className="flex-1 rounded-lg border border-border bg-surface-hover px-3 py-2 text-sm text-text-primary placeholder:text-text-secondary focus:border-accent/50 focus:outline-none"
            />
            <button
              type="submit"
              className="flex shrink-0 items-center gap-1.5 rounded-lg bg-accent px-3 py-1.5 text-sm text-white hover:bg-accent-hover"
            >
              <Plus size={14} />
              Añadir
            </button>
          </form>
          {refusal && (
            <p role="alert" className="text-xs text-error">
              {refusal}
            </p>
          )}
        </div>
      </Row>
      <RuleList title="Tus reglas" rules={rules.member} empty="Aún no has añadido ninguna." onRemove={remove} />
      <RuleList title="Reglas de la agencia" rules={rules.agency} empty="La agencia no ha añadido ninguna." />
      <RuleList title="Incluidas siempre" rules={rules.builtIn} empty="" />
    </Section>
  );
}

function RuleList({
  title,
  rules,
  empty,
  onRemove,
}: {
  title: string;
  rules: PrivateRule[];
  empty: string;
  onRemove?: (rule: PrivateRule) => void;
}) {
  return (
    <div className="p-4" data-testid={`private-rules-${title}`}>
      <div className="mb-2 text-xs uppercase tracking-wider text-text-secondary">{title}</div>
      {rules.length === 0 && <p className="text-sm text-text-secondary">{empty}</p>}
      <ul className="flex flex-wrap gap-2">
        {rules.map((rule) => (
          <li
            key={`${rule.kind}:${rule.text}`}
            className="flex items-center gap-1 rounded-lg bg-surface-hover px-2.5 py-1 text-sm text-text-primary"
          >
            {ruleText(rule)}
            {onRemove && (
              <button
                type="button"
                aria-label={`Quitar ${ruleText(rule)}`}
                onClick={() => onRemove(rule)}
                className="rounded p-0.5 text-text-secondary hover:text-text-primary"
              >
                <X size={12} />
              </button>
            )}
          </li>
        ))}
      </ul>
    </div>
  );
}
