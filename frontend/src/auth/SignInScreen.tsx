// The sign-in screen: the Microsoft device-code flow (code, copy, open the page, wait), then the
// Minecraft identity once; success goes to the owner through `onSignIn`.
import type { ReactNode } from 'react';
import { homeUrl } from './config';
import { BlinkText, EyebrowDot, IconSet, MicrosoftLogo, PixelLogo } from '../ui';
import { ExternalLink } from './ExternalLink';
import { FlowFrame } from '../ui/FlowFrame';
import { useSignInFlow } from './signInFlow';
import './signin.css';

export type SignInScreenProps = {
  onSignIn: () => void;
};

function SignInPanel({ children }: { children: ReactNode }) {
  return (
    <FlowFrame className="flow-signin">
      <div className="flow-center">
        <div className="signin">
          <div className="signin-mark">
            <PixelLogo size={40} />
          </div>
          {children}
        </div>
      </div>
    </FlowFrame>
  );
}

function Working({ title }: { title: string }) {
  return (
    <>
      <h1 className="signin-title">{title}</h1>
      <p className="launch-status" role="status">
        <BlinkText>working…</BlinkText>
      </p>
    </>
  );
}

export function SignInScreen({ onSignIn }: SignInScreenProps) {
  const flow = useSignInFlow(onSignIn);
  const { phase } = flow;

  if (phase.name === 'awaiting') {
    const { userCode, verificationUri } = phase.prompt;
    return (
      <SignInPanel>
        <h1 className="signin-title">Sign in with Microsoft</h1>
        <p className="signin-sub">Open the page below and enter this code to finish signing in.</p>
        <div className="dc-code">
          <code>{userCode}</code>
          <button type="button" className="btn" onClick={() => flow.copy(userCode)}>
            {flow.copied ? (
              <>
                <IconSet.check size={15} />
                Copied
              </>
            ) : (
              'Copy'
            )}
          </button>
        </div>
        <div className="dc-actions">
          <button type="button" className="btn btn-primary lg" onClick={() => flow.open(verificationUri)}>
            Open the sign-in page
          </button>
          <span className="dc-url mono">{verificationUri}</span>
        </div>
        <p className="launch-status" role="status">
          <BlinkText>Waiting for you to finish in the browser…</BlinkText>
        </p>
        <button type="button" className="btn signin-cancel" onClick={flow.cancel}>
          Cancel
        </button>
      </SignInPanel>
    );
  }

  if (phase.name === 'starting') {
    return (
      <SignInPanel>
        <Working title="Connecting to Microsoft" />
      </SignInPanel>
    );
  }
  if (phase.name === 'verifying') {
    return (
      <SignInPanel>
        <Working title="Signing you in" />
      </SignInPanel>
    );
  }

  return (
    <SignInPanel>
      <div className="fl-eyebrow">
        <EyebrowDot />
        First run
      </div>
      <h1 className="signin-title">Welcome to Tarnel</h1>
      <p className="signin-sub">
        Your worlds, your mods, your loadouts. Synced and ready on any machine. Sign in with the Microsoft account that
        owns your Minecraft.
      </p>
      {phase.name === 'error' && (
        <div className="dc-error" role="alert">
          <IconSet.info size={15} /> {phase.message}
        </div>
      )}
      <button type="button" className="ms-btn" onClick={flow.start}>
        <MicrosoftLogo />
        {phase.name === 'error' ? 'Try again' : 'Sign in with Microsoft'}
      </button>
      <p className="signin-foot">
        Tarnel never sees your Microsoft password. By continuing you agree to the{' '}
        <ExternalLink href={homeUrl('/terms')}>
          Terms
        </ExternalLink>
        {' & '}
        <ExternalLink href={homeUrl('/privacy')}>
          Privacy Policy
        </ExternalLink>
        .
      </p>
    </SignInPanel>
  );
}
